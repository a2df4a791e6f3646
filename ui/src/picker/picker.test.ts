// The address picker and auto-assign as the store runs them, on a stepped clock: what Resolume
// streams by itself never becomes a cue's address, what the user touches does.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { freshStore, store, type Harness } from '../store/testKit';
import { useStore } from '../store/useStore';
import type { CueMode } from '../model/types';
import { pickedValue } from './assign';
import { setPickerClock } from './clock';

const CLIP_2_3 = '/composition/layers/2/clips/3/connect';
const CLIP_1_1 = '/composition/layers/1/clips/1/connect';
const OPACITY = '/composition/layers/1/video/opacity';
const SCALE = '/composition/layers/1/video/transform/scale';
const POSITION = '/composition/layers/1/clips/1/transport/position';

let h: Harness;
let lines: Array<{ dir: string; msg: string }>;
const realLog = useStore.getState()._pushOscLog;

beforeEach(() => {
  h = freshStore();
  const clock = h.clock;
  setPickerClock({
    now: () => clock.now,
    setTimeout: (callback, ms) => clock.setTimeout(callback, ms),
    clearTimeout: (handle) => clock.clearTimeout(handle),
  });
  h.clock.advance(10_000);
  lines = [];
  useStore.setState({ _pushOscLog: (dir: string, msg: string) => void lines.push({ dir, msg }) });
  store().setResolumeConnected(store().resolumeInstances[0].id, true);
});

afterEach(() => {
  useStore.setState({ _pushOscLog: realLog });
  setPickerClock(null);
});

function selectedCue(mode: CueMode, oscAddress = ''): string {
  const id = store().addCue({ name: 'Intro', mode, oscAddress });
  store().setSelectedCueIds([id]);
  return id;
}

const cue = (id: string) => store().cues[id];
const heard = (address: string, ...args: unknown[]) => store().recordIncomingOsc(address, args);

describe('address picker', () => {
  it('never lists what was moving in its first second, nor positions, names and reports', () => {
    const id = selectedCue('float');
    store().openOscPicker(id);
    expect(lines).toEqual([{ dir: '◉', msg: expect.stringContaining('Intro') }]);
    heard(OPACITY, '0.40');
    heard(POSITION, '0.1');
    h.clock.advance(900);
    heard(OPACITY, '0.45');
    h.clock.advance(300);
    heard(OPACITY, '0.50');
    heard(POSITION, '0.2');
    heard('/composition/layers/1/name', 'Layer');
    heard('/composition/layers/1/clips/1/connected', '3');
    heard('/composition/selectedlayer/video/opacity', '0.7');
    heard('/other/app/fader', '0.3');
    heard(SCALE, '0.1');
    h.clock.advance(200);
    expect(Object.keys(store().oscSeen)).toEqual([SCALE]);
    expect(store().oscSeen[SCALE]).toMatchObject({ value: 0.1, count: 1, kind: 'float', bg: false });
  });

  it('starts a new background window when cleared', () => {
    store().openOscPicker(selectedCue('float'));
    h.clock.advance(1500);
    heard(OPACITY, '0.5');
    expect(Object.keys(store().oscSeen)).toEqual([OPACITY]);
    store().clearOscSeen();
    expect(store().oscSeen).toEqual({});
    heard(SCALE, '0.2');
    h.clock.advance(1500);
    heard(SCALE, '0.3');
    heard(OPACITY, '0.6');
    h.clock.advance(200);
    expect(Object.keys(store().oscSeen)).toEqual([OPACITY]);
  });

  it('publishes the list at most every 160 ms, the last message included', () => {
    store().openOscPicker(selectedCue('float'));
    h.clock.advance(1100);
    const published: number[] = [];
    const unsubscribe = useStore.subscribe((s, before) => {
      if (s.oscSeen !== before.oscSeen) published.push(s.oscSeen[OPACITY]?.count ?? 0);
    });
    for (let i = 0; i < 10; i++) {
      heard(OPACITY, String(i / 10));
      h.clock.advance(20);
    }
    h.clock.advance(500);
    unsubscribe();
    // Messages every 20 ms from 0 to 180: copies at 0 ms, 160 ms (eight heard) and 320 ms.
    expect(published).toEqual([1, 8, 10]);
    expect(store().oscSeen[OPACITY]).toMatchObject({ value: 0.9, count: 10 });
  });

  it('keys the list by whatever address arrived, without a prototype', () => {
    store().openOscPicker(selectedCue('float'));
    h.clock.advance(1100);
    heard('/composition/__proto__', '0.5');
    heard('/composition/constructor', '0.25');
    h.clock.advance(200);
    const seen = store().oscSeen;
    expect(Object.getPrototypeOf(seen)).toBeNull();
    expect(Object.keys(seen).sort()).toEqual(['/composition/__proto__', '/composition/constructor']);
    expect(seen['/composition/constructor'].value).toBe(0.25);
  });

  it('hears nothing without auto trigger or a connected output', () => {
    store().openOscPicker(selectedCue('float'));
    h.clock.advance(1100);
    store().setAutoTrigger(false);
    heard(OPACITY, '0.5');
    store().setAutoTrigger(true);
    store().setResolumeConnected(store().resolumeInstances[0].id, false);
    heard(SCALE, '0.5');
    h.clock.advance(200);
    expect(store().oscSeen).toEqual({});
  });

  it.each([
    ['a transform scale heard at 0.1', SCALE, '0.1', [{ type: 'float', value: 100 }], 'Assigned ' + SCALE + ' = 100 %'],
    ['a layer opacity heard at 0.5', OPACITY, '0.5', [{ type: 'float', value: 0.5 }], 'Assigned ' + OPACITY + ' = 0.5 →'],
  ])('picking %s gives the value in its unit and flattens the curves', (_, address, value, args, log) => {
    const id = selectedCue('float');
    const trackId = store().folders[0].tracks[0].id;
    const clipId = store().placeClip(id, trackId, 0)!;
    store().updateClip(clipId, { keyframes: [{ t: 0, v: 0.2 }, { t: 0.5, v: 0.9 }, { t: 1, v: 0.2 }] });
    store().openOscPicker(id);
    h.clock.advance(1100);
    heard(address, value);
    store().pickOscAddress(address);
    expect(cue(id)).toMatchObject({ oscAddress: address, protocol: 'OSC', args });
    const v = args[0].value;
    expect(store().clips[clipId].keyframes).toEqual([{ t: 0, v }, { t: 0.5, v }, { t: 1, v }]);
    expect(store()).toMatchObject({ oscPickerOpen: false, oscPickerForCue: null });
    expect(lines.at(-1)).toEqual({ dir: '⊕', msg: expect.stringContaining(log) });
  });

  it('only closes when picking without an address or after the cue is gone', () => {
    const id = selectedCue('float');
    store().openOscPicker(id);
    store().pickOscAddress('');
    expect(store().oscPickerOpen).toBe(false);
    store().openOscPicker(id);
    store().deleteCue(id);
    store().pickOscAddress(OPACITY);
    expect(store().oscPickerOpen).toBe(false);
    expect(lines.filter((l) => l.dir === '⊕')).toEqual([]);
  });

  it('does not open for a cue that does not exist', () => {
    store().openOscPicker('nope');
    store().openOscPicker();
    expect(store().oscPickerOpen).toBe(false);
  });

  it.each([
    ['float, nothing heard: the default', SCALE, null, { type: 'float', value: 100 }],
    ['float, rounded to 4 decimals', OPACITY, 0.123456, { type: 'float', value: 0.1235 }],
    ['float, out of range clamped', SCALE, 7, { type: 'float', value: 1000 }],
    ['int, a connect is always a press', CLIP_1_1, 0, { type: 'int', value: 1 }],
    ['int index, rounded', '/composition/layers/1/video/mixer/blendmode', 2.6, { type: 'int', value: 3 }],
    ['int toggle, nothing heard: its default', '/composition/layers/1/bypassed', null, { type: 'int', value: 0 }],
    ['no spec, a value heard', '/smptecontroller/offset', 0.25, { type: 'float', value: 0.25 }],
    ['no spec, nothing heard', '/smptecontroller/offset', null, { type: 'int', value: 1 }],
  ])('the argument of a pick: %s', (_, address, value, arg) => {
    expect(pickedValue(address, value).args).toEqual([arg]);
  });
});

describe('auto-assign', () => {
  it('gives a clicked clip to the selected trigger cue and ignores the release', () => {
    const id = selectedCue('trigger');
    heard(CLIP_2_3, '0');
    expect(cue(id).oscAddress).toBe('');
    heard(CLIP_2_3, '1');
    expect(cue(id)).toMatchObject({ oscAddress: CLIP_2_3, protocol: 'OSC', args: [{ type: 'int', value: 1 }] });
    expect(lines).toEqual([{ dir: '⊕', msg: `Assigned ${CLIP_2_3} → cue "Intro" (click another clip/column to change it)` }]);
    const after = cue(id);
    h.clock.advance(400);
    heard(CLIP_1_1, '0');
    heard(CLIP_2_3, '0');
    expect(cue(id)).toBe(after);
  });

  it('ignores a second click within 250 ms and takes one after it', () => {
    const id = selectedCue('hold');
    heard(CLIP_1_1, '1');
    h.clock.advance(249);
    heard(CLIP_2_3, '1');
    expect(cue(id).oscAddress).toBe(CLIP_1_1);
    h.clock.advance(1);
    heard(CLIP_2_3);
    expect(cue(id)).toMatchObject({ oscAddress: CLIP_2_3, mode: 'hold' });
  });

  it.each([
    ['a column', '/composition/columns/4/connect', true],
    ['a deck', '/composition/decks/2/select', true],
    ['a group column', '/composition/groups/1/columns/3/connect', true],
    ['a clip in capitals', '/Composition/Layers/2/Clips/3/Connect', true],
    ['a parameter', OPACITY, false],
    ['the selected clip', '/composition/selectedclip/connect', false],
    ['a connected report', '/composition/layers/2/clips/3/connected', false],
    ['the next column', '/composition/connectnextcolumn', false],
  ])('a trigger cue takes %s: %s', (_, address, taken) => {
    const id = selectedCue('trigger');
    heard(address, '1');
    expect(cue(id).oscAddress).toBe(taken ? address : '');
  });

  it('does nothing while the clock runs or LTC is read', () => {
    const id = selectedCue('trigger');
    useStore.setState({ running: true });
    heard(CLIP_2_3, '1');
    useStore.setState({ running: false, ltc: { ...store().ltc, reading: true } });
    heard(CLIP_2_3, '1');
    expect(cue(id).oscAddress).toBe('');
  });

  it('never assigns a float cue, and hints at the picker once per 5 s', () => {
    const id = selectedCue('float');
    for (let t = 0; t <= 6000; t += 500) {
      heard(OPACITY, '0.5');
      heard(CLIP_2_3, '1');
      h.clock.advance(500);
    }
    expect(cue(id).oscAddress).toBe('');
    expect(lines.map((l) => l.dir)).toEqual(['·', '·']);
  });

  it('nudges at most every 4 s while OSC arrives with no cue selected', () => {
    store().addCue({ name: 'Unselected' });
    for (let t = 0; t < 10_000; t += 100) {
      heard(OPACITY, '0.5');
      heard('/other/app', '1');
      h.clock.advance(100);
    }
    expect(lines).toEqual(
      Array.from({ length: 3 }, () => ({ dir: '!', msg: expect.stringContaining('NO CUE IS SELECTED') })),
    );
  });

  it('leaves auto-assign to the picker while it is open', () => {
    const id = selectedCue('trigger');
    store().openOscPicker(id);
    heard(CLIP_2_3, '1');
    expect(cue(id).oscAddress).toBe('');
  });
});

describe('learn arming', () => {
  it('logs a cancel only when learning was armed', () => {
    store().disarmOscLearn();
    useStore.setState({ oscLearnArmed: true, oscLearnTarget: { cueId: 'x' } });
    store().disarmOscLearn();
    expect(store()).toMatchObject({ oscLearnArmed: false, oscLearnTarget: null });
    expect(lines.map((l) => l.dir)).toEqual(['·']);
  });
});
