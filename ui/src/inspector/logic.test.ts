import { describe, expect, it } from 'vitest';
import { oscAddressSpec, type OscValueSpec } from '../catalogue';
import { makeClip, makeCue } from '../model/constructors';
import type { Clip, Cue } from '../model/types';
import {
  clipFollowLine,
  committedValue,
  editedValue,
  inspectorForm,
  pickerEntries,
  playNowPlan,
  routeLines,
  valueDecimals,
  valueLegend,
  valueStep,
  type SelectionState,
} from './logic';

function clipOf(cue: Cue | null, start: number, length: number, extra: Partial<Clip> = {}): Clip {
  return { ...makeClip(cue ? cue.id : null, 'v1', start, length, '#ff7a1a', 'clip'), folderId: 'F', ...extra };
}

function selection(cues: Cue[], clips: Clip[], picked: Partial<SelectionState>): SelectionState {
  return {
    cues: Object.fromEntries(cues.map((cue) => [cue.id, cue])),
    clips: Object.fromEntries(clips.map((clip) => [clip.id, clip])),
    selectedClipId: null,
    selectedClipIds: [],
    selectedCueId: null,
    ...picked,
  };
}

describe('inspectorForm picks the form of the selection', () => {
  const cue = makeCue({ name: 'A', oscAddress: '/composition/layers/1/clips/1/connect' });
  const music = clipOf(null, 0, 50, { isMusic: true });
  const first = clipOf(cue, 0, 25);
  const second = clipOf(cue, 100, 25);
  const cases: Array<{ name: string; picked: Partial<SelectionState>; kind: string; cues?: number }> = [
    { name: 'one music clip', picked: { selectedClipId: music.id, selectedClipIds: [music.id] }, kind: 'music' },
    {
      name: 'two clips of one cue give the batch form with one cue',
      picked: { selectedClipId: first.id, selectedClipIds: [first.id, second.id] },
      kind: 'batch',
      cues: 1,
    },
    { name: 'nothing selected', picked: {}, kind: 'empty' },
    { name: 'a cue from the list', picked: { selectedCueId: cue.id }, kind: 'cue' },
    { name: 'a cue through its clip', picked: { selectedClipId: first.id, selectedClipIds: [first.id] }, kind: 'cue' },
    { name: 'a selected cue that no longer exists', picked: { selectedCueId: 'gone' }, kind: 'empty' },
  ];
  it.each(cases)('$name', ({ picked, kind, cues }) => {
    const form = inspectorForm(selection([cue], [music, first, second], picked));
    expect(form.kind).toBe(kind);
    if (form.kind === 'batch') expect(form.cues).toBe(cues);
  });
});

describe('the Float value field', () => {
  const spec = (min: number, max: number, kind: 'int' | 'float' = 'float'): OscValueSpec => ({
    kind,
    min,
    max,
    def: min,
    norm: kind === 'float',
  });
  it.each([
    { name: 'an int', spec: spec(0, 10, 'int'), step: 1, decimals: 0 },
    { name: 'a 0..1 fader', spec: oscAddressSpec('/composition/layers/1/video/opacity').value!, step: 0.0001, decimals: 4 },
    { name: 'the tempo (20..500)', spec: oscAddressSpec('/composition/tempocontroller/tempo').value!, step: 0.001, decimals: 2 },
    { name: 'a range of 1000 or more', spec: spec(0, 2000), step: 0.1, decimals: 1 },
    { name: 'a range of ten', spec: spec(0, 10), step: 0.001, decimals: 3 },
  ])('$name: step $step, $decimals decimals', ({ spec: s, step, decimals }) => {
    expect(valueStep(s)).toBe(step);
    expect(valueDecimals(s)).toBe(decimals);
  });

  it('commits a non-number as the default, clamps, and rounds an int', () => {
    const tempo = oscAddressSpec('/composition/tempocontroller/tempo').value!;
    expect(committedValue('abc', tempo)).toBe(120);
    expect(committedValue('', tempo)).toBe(120);
    expect(committedValue('900', tempo)).toBe(500);
    expect(committedValue('-3', tempo)).toBe(20);
    expect(committedValue('3.6', spec(0, 10, 'int'))).toBe(4);
  });

  it('tells what is sent: normalised, as is, or an integer', () => {
    const tempo = oscAddressSpec('/composition/tempocontroller/tempo').value!;
    expect(valueLegend(tempo, 260)).toEqual({ key: 'inspector.sentNormalized', text: '0.5000 (0.0–1.0)' });
    expect(valueLegend({ kind: 'float', min: 0, max: 5, def: 0, unit: ' s', norm: false }, 2.5)).toEqual({
      key: 'inspector.sentDirect',
      text: '2.5000 s',
    });
    expect(valueLegend(spec(0, 3, 'int'), 2).key).toBe('inspector.intLegend');
  });

  it('edits the selected keyframe of a clip of this cue, else the cue argument', () => {
    const cue = makeCue({ oscAddress: '/composition/layers/1/video/opacity', mode: 'float' });
    const other = makeCue({ oscAddress: '/composition/layers/2/video/opacity', mode: 'float' });
    const own = clipOf(cue, 0, 50, { keyframes: [{ t: 0, v: 0.1 }, { t: 1, v: 0.7 }] });
    const foreign = clipOf(other, 0, 50, { keyframes: [{ t: 0, v: 0.2 }, { t: 1, v: 0.3 }] });
    const clips = { [own.id]: own, [foreign.id]: foreign };
    const opacity = oscAddressSpec(cue.oscAddress).value!;
    const withArg = { ...cue, args: [{ type: 'float' as const, value: 0.4 }] };
    expect(editedValue({ clips, selectedKeyframe: { clipId: own.id, index: 1 } }, withArg, opacity)).toEqual({
      value: 0.7,
      keyframe: { clipId: own.id, index: 1 },
    });
    expect(editedValue({ clips, selectedKeyframe: { clipId: foreign.id, index: 1 } }, withArg, opacity)).toEqual({
      value: 0.4,
      keyframe: null,
    });
    expect(editedValue({ clips, selectedKeyframe: null }, { ...cue, args: [] }, opacity).value).toBe(1);
  });
});

describe('the clip follow mode line', () => {
  const cue = makeCue({ oscAddress: '/composition/layers/1/clips/1/connect' });
  it.each([
    { name: 'a 2 s video on a 4 s clip loops', length: 100, secs: 2, mode: undefined, key: 'follow.colLoop' },
    { name: 'a 2 s video on a 4 s clip played once', length: 100, secs: 2, mode: 'once' as const, key: 'follow.colOnce' },
    { name: 'a 2 s video on a 4 s clip holding', length: 100, secs: 2, mode: 'hold' as const, key: 'follow.colHold' },
    { name: 'a 2.1 s video on a 2 s clip', length: 50, secs: 2.1, mode: undefined, key: null },
    { name: 'a video within half a frame of the clip', length: 100, secs: 3.99, mode: 'once' as const, key: null },
    { name: 'no video length known', length: 100, secs: 0, mode: 'once' as const, key: null },
    { name: 'a random clip, whatever its length', length: 50, secs: 2.1, mode: 'random' as const, key: 'follow.colRandom' },
  ])('$name', ({ length, secs, mode, key }) => {
    const clip = clipOf(cue, 0, length, { follow: true, followSecs: secs, ...(mode ? { followMode: mode } : {}) });
    expect(clipFollowLine(clip, cue, 25)).toBe(key);
  });
});

describe('Play Now', () => {
  const cue = makeCue({ oscAddress: '/composition/layers/1/clips/1/connect' });
  const state = (clips: Clip[]) => ({ clips: Object.fromEntries(clips.map((c) => [c.id, c])), activeFolderId: 'F' });
  it('plays the earliest clip that is not hidden', () => {
    const late = clipOf(cue, 200, 25);
    const hiddenEarly = clipOf(cue, 10, 25, { hidden: true });
    const early = clipOf(cue, 50, 25);
    expect(playNowPlan(state([late, hiddenEarly, early]), cue)).toEqual({ kind: 'play', clip: early });
  });
  it('plays nothing when every clip in the folder is hidden', () => {
    expect(playNowPlan(state([clipOf(cue, 0, 25, { hidden: true })]), cue)).toEqual({ kind: 'allHidden' });
  });
  it('fires the cue when it has no clip in the active folder', () => {
    expect(playNowPlan(state([clipOf(cue, 0, 25, { folderId: 'G' })]), cue)).toEqual({ kind: 'fire' });
  });
});

describe('the picker list and the route line', () => {
  it('lists float controls newest first, at most ten', () => {
    const entry = (kind: 'float' | 'int', touchedAt: number) => ({
      value: 0.5,
      count: 1,
      firstAt: 0,
      lastAt: touchedAt,
      touchedAt,
      kind,
      bg: false,
    });
    const seen = Object.create(null) as Record<string, ReturnType<typeof entry>>;
    for (let i = 0; i < 12; i++) seen[`/f/${i}`] = entry('float', 2000 + i);
    seen['/toggle'] = entry('int', 9999);
    const rows = pickerEntries(seen);
    expect(rows).toHaveLength(10);
    expect(rows[0]!.address).toBe('/f/11');
    expect(rows.some((row) => row.address === '/toggle')).toBe(false);
  });

  it('names targets by their output and lists outputs a cue for every output misses', () => {
    const cue = makeCue({ oscAddress: '/x' });
    const outs = [
      { id: 'a', name: 'Main', host: ' 127.0.0.1 ', port: 7001, connected: true },
      { id: 'b', name: 'Side', host: '10.0.0.2', port: 7000, connected: false },
      { id: 'c', name: 'Empty', host: '', port: 7000, connected: false },
    ];
    expect(routeLines(cue, [{ host: '127.0.0.1', port: 7001 }, { host: '10.9.9.9', port: 9 }], outs)).toEqual({
      to: ['Main (127.0.0.1:7001)', '10.9.9.9:9'],
      off: ['Side (10.0.0.2:7000)'],
    });
    expect(routeLines({ ...cue, oscOutId: 'a' }, [{ host: '127.0.0.1', port: 7001 }], outs).off).toEqual([]);
  });
});
