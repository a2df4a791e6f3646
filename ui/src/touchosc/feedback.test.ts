import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { bridge } from '../bridge';
import { parseResolumeMap } from '../midirec/resolumeMap';
import { makeClip } from '../model/constructors';
import type { Cue, OscArg } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store';
import { CH_SHIFT, LIGHTS_KEY, createToscFeedback, lampBytes, lightKeys, type ToscFeedback } from './feedback';
import { initialTouchOsc, useTouchOsc } from './state';
import { layoutNode } from './testNodes';
import { createTouchOsc, type TouchOsc } from './touchOsc';
import type { Layout, LayoutMidi, LayoutNode, ToscMap } from './types';

const MODE = '/composition/layers/1/video/effects/x/effect/mode';
const BLEND = '/composition/layers/2/video/mixer/blendmode';
const TABLET = 'TouchOSC Bridge';

type Entry = [device: string, kind: string, ch: number, num: number, path: string, option: number];

function mapOf(rows: Entry[]): ToscMap {
  const map = parseResolumeMap({
    entries: rows.map(([device, kind, ch, num, path, option]) => ({
      device,
      kind,
      ch,
      num,
      path,
      node: 'ParamChoice',
      behaviour: 0,
      option,
    })),
  });
  if (!map) throw new Error('no map');
  return { ...map, error: '' };
}

/** The tablet's three pads of the effect mode, a CC of the blend mode and entries that give no lamp. */
const ROWS: Entry[] = [
  [TABLET, 'note', 1, 36, MODE, 0],
  [TABLET, 'note', 1, 37, MODE, 1],
  [TABLET, 'note', 1, 38, MODE, 2],
  [TABLET, 'cc', 2, 10, BLEND, 3],
  // Channel 9 has no channel + 8 to answer on.
  [TABLET, 'note', 9, 36, MODE, 0],
  // Steps through the options: no single option to light.
  [TABLET, 'note', 1, 39, MODE, -1],
  [TABLET, 'pc', 1, 5, MODE, 1],
  // Another controller, not the tablet.
  ['Launchpad X', 'note', 1, 40, MODE, 1],
];

function node(id: string, midi: Array<Pick<LayoutMidi, 'kind' | 'ch' | 'num'>>): LayoutNode {
  const bindings = midi.map((m) => ({ ...m, data2: 127, idx: false, fromGrid: false }));
  return layoutNode({ id, name: id, w: 10, h: 10, bg: true, midi: bindings });
}

/** The tablet's layout, 0-based channels as TouchOSC writes them; one pad is named "__proto__". */
function tabletLayout(): Layout {
  const nodes = [
    node('__proto__', [{ kind: 'note', ch: 0, num: 36 }]),
    node('b37', [{ kind: 'note', ch: 0, num: 37 }]),
    node('b38', [{ kind: 'note', ch: 0, num: 38 }]),
    node('blend', [{ kind: 'cc', ch: 1, num: 10 }]),
  ];
  return { w: 100, h: 100, nodes, pagers: [], name: 'tablet', lights: 0 };
}

const on = (ch: number, num: number) => [0x90 | (ch - 1 + CH_SHIFT), num, 127];
const off = (ch: number, num: number) => [0x80 | (ch - 1 + CH_SHIFT), num, 0];

let tablet: TouchOsc;
let feedback: ToscFeedback;
let lights: MockInstance<typeof bridge.touchoscLights>;
let storage: Map<string, string>;

beforeEach(() => {
  freshStore();
  useStore.setState({ resolumeInstances: store().resolumeInstances.map((out) => ({ ...out, connected: true })) });
  storage = new Map();
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
    removeItem: (k: string) => void storage.delete(k),
  });
  useTouchOsc.setState({ ...initialTouchOsc(), layout: tabletLayout(), map: mapOf(ROWS) });
  lights = vi.spyOn(bridge, 'touchoscLights').mockResolvedValue(0);
  tablet = createTouchOsc({ io: bridge, now: () => performance.now() });
  feedback = createToscFeedback({ io: bridge, tablet });
});

afterEach(() => {
  feedback.stopToscFeedback();
  tablet.stopTouchOsc();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const sentCalls = () => lights.mock.calls.map(([device, msgs]) => [device, msgs]);
const fbOn = () => Object.fromEntries(useTouchOsc.getState().fbOn);

function addCue(address: string, args: OscArg[], extra: Partial<Cue> = {}): Cue {
  const id = store().addCue({ oscAddress: address, args, mode: 'trigger' });
  if (Object.keys(extra).length > 0) store().updateCue(id, extra);
  return store().cues[id];
}

describe('lightKeys', () => {
  it('gives a lamp for each tablet pad on channels 1 to 8 that sets one option', () => {
    const keys = lightKeys(mapOf(ROWS), TABLET);
    expect([...keys.lamps.values()].map((l) => [l.id, l.ch, l.num, l.opts])).toEqual([
      [`${TABLET}|note:1:36`, 1, 36, [{ path: MODE, option: 0 }]],
      [`${TABLET}|note:1:37`, 1, 37, [{ path: MODE, option: 1 }]],
      [`${TABLET}|note:1:38`, 1, 38, [{ path: MODE, option: 2 }]],
      [`${TABLET}|cc:2:10`, 2, 10, [{ path: BLEND, option: 3 }]],
    ]);
    expect([...keys.byPath.keys()]).toEqual([MODE, BLEND]);
  });

  it('takes the matched device even without "touchosc" in its name', () => {
    const ids = [...lightKeys(mapOf(ROWS), 'Launchpad X').lamps.keys()];
    expect(ids).toContain('Launchpad X|note:1:40');
    expect([...lightKeys(mapOf(ROWS), '').lamps.keys()]).not.toContain('Launchpad X|note:1:40');
  });

  it('keeps a path named like an object member as a path', () => {
    const keys = lightKeys(mapOf([[TABLET, 'note', 1, 1, '/composition/__proto__', 1]]), TABLET);
    expect(keys.byPath.get('/composition/__proto__')).toEqual([`${TABLET}|note:1:1`]);
  });

  it('has no lamps without a map', () => {
    expect(lightKeys(null, TABLET).lamps.size).toBe(0);
  });
});

describe('lamp bytes', () => {
  it.each([
    ['note on', { kind: 'note', ch: 1, num: 36 }, true, [0x98, 36, 127]],
    ['note off', { kind: 'note', ch: 1, num: 36 }, false, [0x88, 36, 0]],
    ['cc on, channel 8', { kind: 'cc', ch: 8, num: 10 }, true, [0xbf, 10, 127]],
    ['cc off', { kind: 'cc', ch: 2, num: 10 }, false, [0xb9, 10, 0]],
  ] as const)('%s', (_, lamp, isOn, bytes) => {
    expect(lampBytes(lamp, isOn)).toEqual(bytes);
  });
});

describe('cue lights', () => {
  it('firing a cue that sets the effect mode to 2 lights option 2 and darkens 0 and 1', () => {
    feedback.startToscFeedback();
    const cue = addCue(MODE, [{ type: 'int', value: 2 }]);
    store().fireCue(cue);
    expect(sentCalls()).toEqual([[TABLET, [off(1, 36), off(1, 37), on(1, 38)]]]);
    expect(fbOn()).toEqual({ ['__proto__']: false, b37: false, b38: true });
    expect(feedback._state().sel.get(MODE)).toBe(2);
  });

  it('a cue with further messages lights each of their parameters', () => {
    feedback.startToscFeedback();
    const cue = addCue('/composition/layers/1/clips/1/connect', [{ type: 'int', value: 1 }], {
      more: [
        { address: MODE, args: [{ type: 'int', value: 0 }] },
        { address: BLEND, args: [{ type: 'int', value: 3 }] },
      ],
    });
    store().fireCue(cue);
    expect(sentCalls()).toEqual([
      [TABLET, [off(1, 37), off(1, 38), on(1, 36), [0xb9, 10, 127]]],
    ]);
  });

  it('a cue report lights the options of the reported clips, with their own arguments', () => {
    feedback.startToscFeedback();
    const cue = addCue(MODE, [{ type: 'int', value: 0 }]);
    const clip = { ...makeClip(cue.id, 'lane', 0, 25, '#fff', 'c'), folderId: store().folders[0].id };
    clip.args = [{ type: 'int', value: 1 }];
    useStore.setState({ clips: { ...store().clips, [clip.id]: clip } });
    store()._mirrorNative({ ids: [clip.id, 'gone'] });
    expect(sentCalls()).toEqual([[TABLET, [off(1, 36), off(1, 38), on(1, 37)]]]);
  });

  it('selecting a cue lights its option; Float and hold cues light nothing', () => {
    feedback.startToscFeedback();
    const trigger = addCue(MODE, [{ type: 'int', value: 1 }]);
    const hold = addCue(MODE, [{ type: 'int', value: 2 }], { mode: 'hold' });
    const float = addCue(MODE, [{ type: 'float', value: 2 }], { mode: 'float' });
    useStore.setState({ selectedCueId: hold.id });
    useStore.setState({ selectedCueId: float.id });
    expect(lights).not.toHaveBeenCalled();
    useStore.setState({ selectedCueId: trigger.id });
    expect(sentCalls()).toEqual([[TABLET, [off(1, 36), off(1, 38), on(1, 37)]]]);
  });

  it('a cue without a connected OSC Out lights nothing', () => {
    feedback.startToscFeedback();
    useStore.setState({ resolumeInstances: store().resolumeInstances.map((out) => ({ ...out, connected: false })) });
    const cue = addCue(MODE, [{ type: 'int', value: 1 }]);
    useStore.setState({ selectedCueId: cue.id });
    expect(lights).not.toHaveBeenCalled();
  });

  it('a panel pick lights the option of its "set" targets, rounded', () => {
    feedback.onPanelPick([
      { kind: 'set', address: MODE, dev: '', value: 1.4, label: '', via: 'osc' },
      { kind: 'cycle', address: BLEND, dev: '', label: '', via: 'midi' },
    ]);
    expect(sentCalls()).toEqual([[TABLET, [off(1, 36), off(1, 38), on(1, 37)]]]);
  });

  it('a tablet press takes its options without sending; the panel marks follow', () => {
    feedback.onIpadPress({ kind: 'note', ch: 1, num: 38 });
    expect(lights).not.toHaveBeenCalled();
    expect(feedback._state().sel.get(MODE)).toBe(2);
    expect(Object.fromEntries(feedback._state().sent)).toEqual({
      [`${TABLET}|note:1:36`]: false,
      [`${TABLET}|note:1:37`]: false,
      [`${TABLET}|note:1:38`]: true,
    });
    expect(fbOn()).toEqual({ ['__proto__']: false, b37: false, b38: true });
  });

  it('messages of parameters without lamps, or without a number, change nothing', () => {
    feedback.onSent([
      { address: '/composition/layers/1/video/opacity', args: [0.5] },
      { address: MODE, args: [] },
      { address: MODE, args: [{ type: 'string', value: 'x' }] },
    ]);
    expect(lights).not.toHaveBeenCalled();
    expect(feedback._state().sel.size).toBe(0);
  });

  it('sends more than 1,024 lamps of one device in calls of at most 1,024 messages', () => {
    const rows: Entry[] = [];
    for (let ch = 1; ch <= 8; ch += 1) {
      for (let num = 0; num < 128; num += 1) rows.push([TABLET, 'note', ch, num, MODE, rows.length]);
    }
    for (let num = 0; num < 8; num += 1) rows.push([TABLET, 'cc', 1, num, MODE, rows.length]);
    useTouchOsc.setState({ map: mapOf(rows) });
    feedback.onSent([{ address: MODE, args: [0] }]);
    expect(lights.mock.calls.map(([device, msgs]) => [device, (msgs as number[][]).length])).toEqual([
      [TABLET, 1024],
      [TABLET, 8],
    ]);
    const all = lights.mock.calls.flatMap(([, msgs]) => msgs as number[][]);
    expect(all.at(-1)).toEqual(on(1, 0));
  });

  it('does nothing without a map', () => {
    useTouchOsc.setState({ map: null });
    feedback.onSent([{ address: MODE, args: [1] }]);
    expect(lights).not.toHaveBeenCalled();
  });

  it('a failed light send is ignored', async () => {
    lights.mockRejectedValue('no MIDI output named TouchOSC Bridge');
    feedback.onSent([{ address: MODE, args: [1] }]);
    await Promise.resolve();
    expect(feedback._state().sent.get(`${TABLET}|note:1:37`)).toBe(true);
  });
});

describe('lights on and off', () => {
  it('off darkens every lamp sent on and forgets them; on sends every chosen option again', () => {
    feedback.onSent([{ address: MODE, args: [2] }, { address: BLEND, args: [3] }]);
    lights.mockClear();
    feedback.setLightsOn(false);
    expect(feedback.lightsOn()).toBe(false);
    expect(JSON.parse(storage.get(LIGHTS_KEY) ?? '')).toEqual({ on: false });
    expect(sentCalls()).toEqual([[TABLET, [off(1, 38), [0xb9, 10, 0]]]]);
    expect(feedback._state().sent.size).toBe(0);
    expect(useTouchOsc.getState().fbOn.size).toBe(0);

    lights.mockClear();
    feedback.onSent([{ address: MODE, args: [0] }]);
    expect(lights).not.toHaveBeenCalled();

    feedback.setLightsOn(true);
    expect(JSON.parse(storage.get(LIGHTS_KEY) ?? '')).toEqual({ on: true });
    expect(sentCalls()).toEqual([[TABLET, [off(1, 37), off(1, 38), on(1, 36), [0xb9, 10, 127]]]]);
  });

  it.each([
    ['nothing stored', undefined, true],
    ['on false', '{"on":false}', false],
    ['on true', '{"on":true}', true],
    ['not JSON', 'off', true],
  ])('starts with lights from storage: %s', (_, stored, expected) => {
    if (stored !== undefined) storage.set(LIGHTS_KEY, stored);
    useTouchOsc.setState({ fbEnabled: !expected });
    feedback.startToscFeedback();
    expect(feedback.lightsOn()).toBe(expected);
  });

  it('sends every lamp again on the next tick when the tablet appears or the map changes', () => {
    vi.useFakeTimers();
    feedback.startToscFeedback();
    feedback.onSent([{ address: MODE, args: [1] }], false);
    expect(lights).not.toHaveBeenCalled();
    useTouchOsc.setState({ present: true });
    useTouchOsc.setState({ map: mapOf(ROWS) });
    expect(lights).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(sentCalls()).toEqual([[TABLET, [off(1, 36), off(1, 38), on(1, 37)]]]);
  });
});

describe('through the tablet module', () => {
  it('a press on the tablet chooses its option; the tablet showing up sends the lamps on the next tick', () => {
    vi.useFakeTimers();
    feedback.startToscFeedback();
    tablet._midi({ kind: 'on', ch: 1, num: 38, val: 127, port: TABLET });
    expect(feedback._state().sel.get(MODE)).toBe(2);
    expect(lights).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(sentCalls()).toEqual([[TABLET, [off(1, 36), off(1, 37), on(1, 38)]]]);
  });

  it('a note off or a CC at 0 chooses nothing', () => {
    feedback.startToscFeedback();
    tablet._midi({ kind: 'off', ch: 1, num: 38, val: 0, port: TABLET });
    tablet._midi({ kind: 'cc', ch: 2, num: 10, val: 0, port: TABLET });
    expect(feedback._state().sel.size).toBe(0);
  });

  it('a click in the panel on a control that sets the mode lights that option', () => {
    feedback.startToscFeedback();
    const layout = tabletLayout();
    const button = {
      ...node('osc', []),
      osc: [{ path: MODE, exact: true, args: [{ type: 'CONSTANT', conv: 'INTEGER', value: '1' }] }],
    };
    useTouchOsc.setState({ layout: { ...layout, nodes: [...layout.nodes, button] } });
    tablet.clickControl(button);
    expect(sentCalls().at(-1)).toEqual([TABLET, [off(1, 36), off(1, 38), on(1, 37)]]);
  });
});
