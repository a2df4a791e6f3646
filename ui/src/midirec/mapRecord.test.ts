import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeCue, makeFolder } from '../model/constructors';
import type { Cue, CueMap, Folder, OscArg } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { mappedCueIn } from './mapRecord';
import { createMidiRec, type MidiRecSession } from './midiRec';
import type { MapTarget } from './resolumeMap';
import { fakeRecBridge } from './testRig';
import type { RecEvent } from './types';

const L2C3 = '/composition/layers/2/clips/3/connect';
const L2C4 = '/composition/layers/2/clips/4/connect';
const BYPASS = '/composition/layers/1/bypassed';

function draft(cues: Cue[], inFolder = cues): { cues: CueMap; folders: Folder[] } {
  const folder = { ...makeFolder('F'), id: 'F', children: inFolder.map((c) => c.id) };
  const map: CueMap = Object.create(null);
  for (const c of cues) map[c.id] = c;
  return { cues: map, folders: [folder] };
}

const cue = (id: string, address: string, extra: Partial<Cue> = {}): Cue => ({
  ...makeCue({ oscAddress: address, name: id }),
  id,
  ...extra,
});
const int = (value: number): OscArg => ({ type: 'int', value });
const hold = (down: number, up: number): MapTarget => ({ kind: 'hold', address: BYPASS, dev: '', down, up });
const toggle: MapTarget = { kind: 'toggle', address: BYPASS, dev: '' };
const clipTarget: MapTarget = { kind: 'clip', address: L2C3, dev: '' };

describe('mappedCueIn', () => {
  it.each<[string, MapTarget, number | undefined, Partial<Cue>]>([
    [
      'an inverted momentary bool sends 0 on press and 1 on let-go',
      hold(0, 1),
      undefined,
      { mode: 'hold', args: [int(0)], upArgs: [int(1)], midiLearn: { kind: 'param', address: BYPASS, type: 'int', map: true } },
    ],
    ['a toggle of a parameter reported off turns it on', toggle, 0.2, { mode: 'trigger', args: [int(1)] }],
    ['a toggle of a parameter reported on turns it off', toggle, 0.5, { mode: 'trigger', args: [int(0)] }],
    [
      'a choice cycles',
      { kind: 'cycle', address: BYPASS, dev: '' },
      undefined,
      { mode: 'trigger', args: [], midiLearn: { kind: 'param', address: BYPASS, type: 'int', map: true, cycle: true } },
    ],
    [
      'a knob range',
      { kind: 'range', address: '/composition/master', dev: '' },
      undefined,
      { mode: 'float', args: [{ type: 'float', value: 0 }], midiLearn: { kind: 'float', address: '/composition/master', map: true } },
    ],
    [
      'a clip',
      clipTarget,
      undefined,
      { mode: 'trigger', args: [int(1)], name: 'Layer 2 · Column 3 · Clip 3', midiLearn: { kind: 'event', address: L2C3, map: true } },
    ],
  ])('%s', (_name, target, lastValue, expected) => {
    const d = draft([]);
    const made = mappedCueIn(d, 'F', 'n:1:60', target, { lastValue })!;
    expect(made).toMatchObject({ ...expected, recMade: true, midiKey: 'n:1:60', oscAddress: target.address });
    expect(d.folders[0].children).toEqual([made.id]);
  });

  it('uses the folder cue of this key and address as it is', () => {
    const own = cue('own', L2C3.toUpperCase(), { midiKey: 'n:1:60', mode: 'hold' });
    const d = draft([own]);
    expect(mappedCueIn(d, 'F', 'n:1:60', clipTarget)).toBe(own);
  });

  it('takes the key from a folder cue of another address', () => {
    const other = cue('other', L2C4, { midiKey: 'n:1:60' });
    const d = draft([other]);
    mappedCueIn(d, 'F', 'n:1:60', clipTarget);
    expect(d.cues.other.midiKey).toBeUndefined();
  });

  it('adopts a show cue of the address without changing how it plays', () => {
    const show = cue('show', BYPASS, { mode: 'hold', args: [int(1)], upArgs: [int(0)] });
    const d = draft([show]);
    const taken = mappedCueIn(d, 'F', 'n:1:60', hold(0, 1))!;
    expect(taken.id).toBe('show');
    expect(taken).toMatchObject({ recAdopted: true, midiKey: 'n:1:60', args: [int(1)], upArgs: [int(0)] });
  });

  it('re-binds a cue of a sibling sub-key to the map defaults, keeping its style', () => {
    const sibling = cue('sib', BYPASS, { midiKey: 'n:1:60@1', mode: 'trigger', midiLearn: { kind: 'param', style: 'piano' } });
    const d = draft([sibling]);
    const taken = mappedCueIn(d, 'F', 'n:1:60@0', hold(1, 0))!;
    expect(taken).toMatchObject({ id: 'sib', mode: 'hold', args: [int(1)], upArgs: [int(0)], midiKey: 'n:1:60@0' });
    expect(taken.midiLearn).toMatchObject({ kind: 'param', map: true, style: 'piano' });
    expect(taken.recAdopted).toBeUndefined();
  });

  it('copies a hold cue of another folder into a Piano clip cue', () => {
    const elsewhere = cue('far', L2C3, { mode: 'hold', name: 'Intro', color: '#123456', oscOutId: 'out2' });
    const d = draft([elsewhere], []);
    const made = mappedCueIn(d, 'F', 'n:1:60', clipTarget)!;
    expect(made).toMatchObject({ name: 'Intro', color: '#123456', oscOutId: 'out2', mode: 'hold', args: [int(1)] });
    expect(made.midiLearn).toMatchObject({ kind: 'event', style: 'piano' });
  });
});

describe('recording a mapped pad', () => {
  let now = 0;
  let mr: MidiRecSession;
  beforeEach(() => {
    freshStore();
    vi.useFakeTimers();
    now = 10_000;
    mr = createMidiRec({
      bridge: fakeRecBridge().bridge,
      clock: {
        now: () => now,
        wall: () => now,
        setTimeout: (fn, ms) => setTimeout(fn, ms),
        clearTimeout: (h) => clearTimeout(h ?? undefined),
        setInterval: (fn, ms) => setInterval(fn, ms),
        clearInterval: (h) => clearInterval(h ?? undefined),
      },
    });
    mr.startMapRecording();
  });
  afterEach(() => {
    mr.clearRecState();
    vi.useRealTimers();
  });

  const press = (num: number, kind: RecEvent['kind'] = 'on'): RecEvent => ({
    kind,
    ch: 1,
    num,
    val: kind === 'on' ? 100 : 0,
    port: 'APC mini',
    frame: 100,
    folder: store().activeFolderId,
    running: true,
    stopped: false,
    at: now,
    press: now,
  });
  const advance = (ms: number): void => {
    now += ms;
    vi.advanceTimersByTime(ms);
  };
  const recorded = () =>
    Object.values(store().clips).map((c) => [store().cues[c.cueId!].oscAddress, c.startFrame] as const);

  it('keeps the clip Resolume showed when the pad connects two clips of one layer', () => {
    mr._setResolumeMap({
      entries: [
        { device: 'APC mini', kind: 'note', ch: 1, num: 60, path: L2C3, node: 'ParamEvent', behaviour: 0 },
        { device: 'APC mini', kind: 'note', ch: 1, num: 60, path: L2C4, node: 'ParamEvent', behaviour: 0 },
      ],
    });
    expect(mr.routeMapped(press(60), 'n:1:60')).toBe(true);
    expect(recorded()).toHaveLength(2);
    // The first clip was connected last: Resolume shows it, not the later map entry.
    mr.reportState().stateLog.push({ b: '/composition/layers/2/clips/4', v: 3, at: now + 80 });
    mr.reportState().stateLog.push({ b: '/composition/layers/2/clips/3', v: 3, at: now + 120 });
    advance(449);
    expect(recorded()).toHaveLength(2);
    advance(1);
    expect(recorded()).toEqual([[L2C3, 100]]);
    expect(mr.rec.held.has('n:1:60@0')).toBe(true);
    expect(mr.rec.held.has('n:1:60@1')).toBe(false);
  });

  it('without a report keeps the last clip of the group', () => {
    mr._setResolumeMap({
      entries: [
        { device: 'APC mini', kind: 'note', ch: 1, num: 60, path: L2C4, node: 'ParamEvent', behaviour: 0 },
        { device: 'APC mini', kind: 'note', ch: 1, num: 60, path: L2C3, node: 'ParamEvent', behaviour: 0 },
      ],
    });
    mr.routeMapped(press(60), 'n:1:60');
    advance(450);
    expect(recorded()).toEqual([[L2C3, 100]]);
  });

  it('records an inverted momentary bool as a hold cue sending 0 then 1, and one undo removes it all', () => {
    mr._setResolumeMap({
      entries: [{ device: '1- APC mini', kind: 'note', ch: 1, num: 61, path: BYPASS, node: 'ParamState[bool]', behaviour: 3072 }],
    });
    const cuesBefore = Object.keys(store().cues).length;
    mr.routeMapped(press(61), 'n:1:61');
    const [clip] = Object.values(store().clips);
    expect(store().cues[clip.cueId!]).toMatchObject({ mode: 'hold', args: [int(0)], upArgs: [int(1)], midiKey: 'n:1:61' });
    mr.routeMapped(press(61, 'off'), 'n:1:61');
    expect(mr.rec.held.size).toBe(0);
    store().undo();
    expect(Object.keys(store().clips)).toHaveLength(0);
    expect(Object.keys(store().cues)).toHaveLength(cuesBefore);
  });

  it('drops a press whose map entries give no target, and leaves keys of other devices alone', () => {
    mr._setResolumeMap({
      entries: [
        { device: 'APC mini', kind: 'note', ch: 1, num: 62, path: '/composition/name', node: 'ParamText' },
        { device: 'Other', kind: 'note', ch: 1, num: 63, path: L2C3, node: 'ParamEvent' },
      ],
    });
    expect(mr.routeMapped(press(62), 'n:1:62')).toBe(true);
    expect(mr.routeMapped(press(63), 'n:1:63')).toBe(false);
    expect(recorded()).toHaveLength(0);
  });
});
