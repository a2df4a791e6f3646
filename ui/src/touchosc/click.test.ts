import { beforeEach, describe, expect, it } from 'vitest';
import { entryOf } from '../model/maps';
import { parseResolumeMap } from '../midirec/resolumeMap';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { clickControl as clickAt } from './click';
import { parseLayout } from './layout';
import { doc, midi, node, osc, prop } from './layoutFixture';
import { initialTouchOsc, useTouchOsc } from './state';
import { testXmlParse } from './testXml';
import type { ControlTarget, LayoutNode, PanelPickHook } from './types';

const MOMENTARY = 1024;
const INVERTED = 2048;

const entry = (num: number, path: string, nodeName: string, extra: Record<string, unknown> = {}) => ({
  device: 'TouchOSC Bridge',
  kind: 'note',
  ch: 1,
  num,
  path,
  node: nodeName,
  behaviour: 0,
  ...extra,
});

const MAP = parseResolumeMap({
  entries: [
    entry(1, '/composition/layers/1/video/effects/blur/effect/mode', 'ParamChoice', { option: 2 }),
    entry(2, '/composition/layers/1/bypassed', 'ParamBool [bool]', { behaviour: MOMENTARY }),
    entry(3, '/composition/layers/1/bypassed', 'ParamBool [bool]', { behaviour: MOMENTARY | INVERTED }),
    entry(4, '/composition/layers/1/video/opacity', 'ParamRange', { kind: 'cc' }),
    entry(5, '/composition/audio/volume', 'ParamRange', { kind: 'cc' }),
    entry(6, '/composition/layers/1/video/effects/blur/effect/mode', 'ParamChoice'),
    entry(7, '/composition/layers/2/clips/4/connect', 'ParamEvent'),
    entry(7, '/composition/layers/3/video/effects/x/effect/mode', 'ParamChoice', { option: 1 }),
    entry(7, '/composition/layers/3/bypassed', 'ParamBool [bool]', { behaviour: MOMENTARY }),
  ],
})!;

const control = (name: string, type: string, messages: string[]) =>
  node(type, { props: [prop('s', 'name', name)], messages });

const LAYOUT = parseLayout(
  doc(
    node('GROUP', {
      children: [
        control('set', 'BUTTON', [midi('NOTE_ON', 0, 1)]),
        control('hold', 'BUTTON', [midi('NOTE_ON', 0, 2)]),
        control('holdInverted', 'BUTTON', [midi('NOTE_ON', 0, 3)]),
        control('opacity', 'FADER', [midi('CONTROLCHANGE', 0, 4)]),
        control('volume', 'FADER', [midi('CONTROLCHANGE', 0, 5)]),
        control('cycle', 'BUTTON', [midi('NOTE_ON', 0, 6)]),
        control('several', 'BUTTON', [midi('NOTE_ON', 0, 7)]),
        control('oscFader', 'FADER', [osc([{ type: 'CONSTANT', value: '/composition/layers/1/video/opacity' }], [{ type: 'VALUE', value: 'x' }])]),
        control('unmapped', 'BUTTON', [midi('NOTE_ON', 0, 99)]),
        node('LABEL', { props: [prop('s', 'name', 'label')] }),
      ],
    }),
  ),
  testXmlParse,
);

const nodeNamed = (name: string) => LAYOUT.nodes.find((n) => n.name === name)!;
let cueId = '';
let onPick: PanelPickHook | null = null;
const clickControl = (node: LayoutNode, value?: number) => clickAt(node, value, { now: 5000, onPick });
const cue = () => entryOf(store().cues, cueId)!;

beforeEach(() => {
  freshStore();
  useTouchOsc.setState({ ...initialTouchOsc(), layout: LAYOUT, map: { ...MAP, error: '' } });
  onPick = null;
  cueId = store().addCue({ name: 'Intro' });
  useStore.setState({ selectedCueId: cueId, autoTrigger: true });
});

describe('clickControl', () => {
  it.each([
    ['set', undefined, { mode: 'trigger', oscAddress: '/composition/layers/1/video/effects/blur/effect/mode', args: [{ type: 'int', value: 2 }] }],
    ['hold', undefined, { mode: 'hold', args: [{ type: 'int', value: 1 }], upArgs: [{ type: 'int', value: 0 }] }],
    ['holdInverted', undefined, { mode: 'hold', args: [{ type: 'int', value: 0 }], upArgs: [{ type: 'int', value: 1 }] }],
    ['opacity', 0.75, { mode: 'float', oscAddress: '/composition/layers/1/video/opacity', args: [{ type: 'float', value: 0.75 }] }],
    ['opacity', undefined, { mode: 'float', args: [{ type: 'float', value: 1 }] }],
    ['opacity', 1.7, { mode: 'float', args: [{ type: 'float', value: 1 }] }],
    ['volume', 0.5, { mode: 'float', oscAddress: '/composition/audio/volume', args: [{ type: 'float', value: -96 }] }],
    ['oscFader', 0.123456, { mode: 'float', args: [{ type: 'float', value: 0.1235 }] }],
    ['oscFader', undefined, { mode: 'trigger', args: [{ type: 'int', value: 1 }] }],
  ])('gives the cue what %s does (value %s)', (name, value, expected) => {
    const result = clickControl(nodeNamed(name), value);
    expect(result.ok).toBe(true);
    expect(cue()).toMatchObject({ ...expected, protocol: 'OSC' });
    expect(cue().more).toBeUndefined();
    expect(useTouchOsc.getState().hint).toMatchObject({ ok: true, at: 5000 });
    expect(store()._lastLearnAt).toBe(5000);
  });

  it('sends the other trigger targets with the first and leaves out a hold', () => {
    expect(clickControl(nodeNamed('several'))).toEqual({ ok: true, address: '/composition/layers/2/clips/4/connect', more: 1 });
    expect(cue()).toMatchObject({
      oscAddress: '/composition/layers/2/clips/4/connect',
      mode: 'trigger',
      args: [{ type: 'int', value: 1 }],
      more: [{ address: '/composition/layers/3/video/effects/x/effect/mode', args: [{ type: 'int', value: 1 }] }],
    });
    expect(useTouchOsc.getState().hint?.text).toContain('2');
  });

  it.each([
    ['cycle', {}, 'cycleOnly', 'steps through options'],
    ['unmapped', {}, 'notMapped', 'not mapped'],
    ['set', { autoTrigger: false }, 'needAuto', 'AUTO TRIGGER'],
    ['set', { selectedCueId: null }, 'needCue', 'Select a cue'],
  ])('leaves the cue alone for %s with %o (%s)', (name, state, reason, hint) => {
    useStore.setState(state);
    const before = cue();
    expect(clickControl(nodeNamed(name))).toEqual({ ok: false, reason });
    expect(cue()).toEqual(before);
    expect(useTouchOsc.getState().hint).toMatchObject({ ok: false });
    expect(useTouchOsc.getState().hint?.text).toContain(hint);
  });

  it('hands the targets to the pick hook even without AUTO TRIGGER, but not for an unmapped control', () => {
    const picks: ControlTarget[][] = [];
    onPick = (targets) => picks.push(targets);
    useStore.setState({ autoTrigger: false });
    clickControl(nodeNamed('set'));
    clickControl(nodeNamed('unmapped'));
    expect(picks).toHaveLength(1);
    expect(picks[0]).toMatchObject([{ kind: 'set', value: 2 }]);
  });

  it('marks a click on a control that does nothing as picked only', () => {
    const label = nodeNamed('label');
    expect(clickControl(label)).toEqual({ ok: false, reason: 'inert' });
    expect(useTouchOsc.getState()).toMatchObject({ picked: { id: label.id, at: 5000 }, hint: null });
  });
});
