import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeClip, makeCue } from '../model/constructors';
import { setKeptCueProvider } from '../model/live';
import type { Clip, Cue, StoreData } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { createCompanions } from '../companions/hooks';
import { cleaned, findDupes, findWrongBpm } from './clean';
import { createMidiRec, type MidiRecSession } from './midiRec';
import { fakeRecBridge } from './testRig';

const L1C1 = '/composition/layers/1/clips/1/connect';
const L1C2 = '/composition/layers/1/clips/2/connect';
const TEMPO = '/composition/tempocontroller/tempo';

function cue(id: string, address: string, extra: Partial<Cue> = {}): Cue {
  return { ...makeCue({ oscAddress: address }), id, ...extra };
}

function clip(id: string, cueId: string, start: number, extra: Partial<Clip> = {}): Clip {
  return { ...makeClip(cueId, 'T', start, 30, '#fff', id), id, folderId: 'F', ...extra };
}

function show(cues: Cue[], clips: Clip[]): Pick<StoreData, 'cues' | 'clips' | 'fps'> {
  return {
    fps: 30,
    cues: Object.assign(Object.create(null), Object.fromEntries(cues.map((c) => [c.id, c]))),
    clips: Object.assign(Object.create(null), Object.fromEntries(clips.map((c) => [c.id, c]))),
  };
}

const pressRec = { rec: { rule: 'time' } };
const resolumeRec = { rec: { src: 'resolume' } };

describe('findDupes', () => {
  it.each<[string, Cue[], Clip[], string[]]>([
    ['one cue at frames 100 and 101 loses the second', [cue('a', L1C1)], [clip('x', 'a', 100), clip('y', 'a', 101)], ['y']],
    ['one cue two frames apart keeps both', [cue('a', L1C1)], [clip('x', 'a', 100), clip('y', 'a', 102)], []],
    [
      'two clips starting together keep the press-recorded one',
      [cue('a', L1C1)],
      [clip('x', 'a', 100, resolumeRec), clip('y', 'a', 100, pressRec)],
      ['x'],
    ],
    [
      "Resolume's late answer to a press, on a cue without key, goes",
      [cue('k', L1C1, { midiKey: 'n:1:60' }), cue('r', L1C1)],
      [clip('x', 'k', 100, pressRec), clip('y', 'r', 140, resolumeRec)],
      ['y'],
    ],
    [
      'an answer more than 3 seconds after the press stays',
      [cue('k', L1C1, { midiKey: 'n:1:60' }), cue('r', L1C1)],
      [clip('x', 'k', 100, pressRec), clip('y', 'r', 191, resolumeRec)],
      [],
    ],
    [
      'a second press of the same keyed cue stays',
      [cue('k', L1C1, { midiKey: 'n:1:60' })],
      [clip('x', 'k', 100, pressRec), clip('y', 'k', 140, pressRec)],
      [],
    ],
    [
      'float cues and clips with keyframes are never duplicates',
      [cue('f', L1C1, { mode: 'float' }), cue('a', L1C2)],
      [clip('x', 'f', 100), clip('y', 'f', 100), clip('z', 'a', 100, { keyframes: [{ t: 0, v: 1 }] }), clip('w', 'a', 100)],
      [],
    ],
    [
      'two presses on one layer at one frame keep the later press',
      [cue('a', L1C1, { recMade: true }), cue('b', L1C2, { recMade: true })],
      [clip('x', 'b', 100, { recd: true, recPress: 7 }), clip('y', 'a', 101, { recd: true, recPress: 5 })],
      ['y'],
    ],
    [
      'without press ids the later clip of the map wins',
      [cue('a', L1C1, { recMade: true }), cue('b', L1C2, { recMade: true })],
      [clip('x', 'a', 100, { recd: true }), clip('y', 'b', 100, { recd: true })],
      ['x'],
    ],
    [
      'clips of the show that were not recorded share a layer freely',
      [cue('a', L1C1), cue('b', L1C2)],
      [clip('x', 'a', 100), clip('y', 'b', 100)],
      [],
    ],
  ])('%s', (_name, cues, clips, expected) => {
    expect(findDupes(show(cues, clips)).sort()).toEqual(expected);
  });

  it('keeps the state of a folder named "__proto__" apart', () => {
    const cues = [cue('a', L1C1)];
    const clips = [clip('x', 'a', 100, { folderId: '__proto__' }), clip('y', 'a', 100)];
    expect(findDupes(show(cues, clips))).toEqual([]);
  });
});

describe('findWrongBpm', () => {
  it.each<[string, Partial<Cue>, boolean]>([
    ['a channel-16 note that learned the tempo', { midiKey: 'n:16:3', midiLearn: { kind: 'event', address: TEMPO } }, true],
    ['its sub-key too', { midiKey: 'n:16:3@1', midiLearn: { kind: 'param', address: TEMPO } }, true],
    ['a note of another channel', { midiKey: 'n:1:3', midiLearn: { kind: 'event', address: TEMPO } }, false],
    ['a knob cue', { midiKey: 'n:16:3', midiLearn: { kind: 'float', address: TEMPO } }, false],
  ])('%s: %s', (_name, extra, wrong) => {
    const state = show([cue('c', TEMPO, extra)], []);
    expect(findWrongBpm(state, () => null)).toEqual(wrong ? ['c'] : []);
  });

  it('finds a cue of a "MIDI key only" pad that learned an address', () => {
    const state = show([cue('c', L1C1, { midiKey: 'n:2:9', midiLearn: { kind: 'event', address: L1C1 } })], []);
    expect(findWrongBpm(state, (key) => (key === 'n:2:9' ? { name: 'Drop' } : null))).toEqual(['c']);
    expect(findWrongBpm(state, () => ({ name: 'Drop', address: L1C1 }))).toEqual([]);
  });
});

describe('cleaned', () => {
  it('gives a wrongly learned BPM cue back to its pad', () => {
    const state = {
      ...show([cue('c', TEMPO, { midiKey: 'n:16:3', mode: 'float', upArgs: [], oscOutId: 'o1', midiLearn: { kind: 'param' } })], [
        clip('x', 'c', 0),
      ]),
      folders: [],
    };
    const result = cleaned(state, () => null)!;
    expect(result.wrong).toBe(1);
    const fixed = result.cues.c;
    expect(fixed).toMatchObject({ oscAddress: '', args: [], mode: 'trigger', name: 'MIDI D#-1 (3) · ch16' });
    expect(fixed.midiLearn).toEqual({ kind: 'bpm', midiOnly: true });
    expect('upArgs' in fixed || 'oscOutId' in fixed).toBe(false);
  });
});

describe('cleanDupes', () => {
  let folderTrack = '';
  let mr: MidiRecSession;
  beforeEach(() => {
    freshStore();
    mr = createMidiRec({ bridge: fakeRecBridge().bridge });
    folderTrack = store().folders.find((f) => f.id === store().activeFolderId)!.tracks[0].id;
  });
  afterEach(() => {
    setKeptCueProvider(null);
    vi.useRealTimers();
  });

  const place = (cueId: string, frame: number): string => store().placeClip(cueId, folderTrack, frame)!;

  it('removes the second of two clips at frames 100 and 101 and one undo brings it back', () => {
    vi.useFakeTimers();
    useStore.setState({ showOscMonitor: true });
    const cueId = store().addCue({ oscAddress: L1C1 });
    const first = place(cueId, 100);
    const second = place(cueId, 101);
    const before = store()._history.length;

    expect(mr.cleanDupes()).toBe(1);
    expect(Object.keys(store().clips)).toEqual([first]);
    expect(store()._history.length).toBe(before + 1);
    vi.advanceTimersByTime(1000);
    expect(store().oscLog.map((l) => l.msg)).toContain(
      'Clean duplicates: removed 1 clips recorded twice (Ctrl+Z brings them back)',
    );

    store().undo();
    expect(Object.keys(store().clips).sort()).toEqual([first, second].sort());
  });

  it('removes recording cues left without clips, but not those in use or adopted', () => {
    const orphan = store().addCue({ oscAddress: L1C1 });
    const held = store().addCue({ oscAddress: L1C2 });
    const adopted = store().addCue({ oscAddress: L1C2 });
    useStore.setState((s) => ({
      cues: Object.assign(Object.create(null), s.cues, {
        [orphan]: { ...s.cues[orphan], recMade: true, midiKey: 'n:1:1' },
        [held]: { ...s.cues[held], recMade: true, midiKey: 'n:1:2' },
        [adopted]: { ...s.cues[adopted], recAdopted: true, midiKey: 'n:1:3' },
      }),
    }));
    setKeptCueProvider(() => [held]);

    expect(mr.cleanDupes()).toBe(1);
    expect(Object.keys(store().cues).sort()).toEqual([held, adopted].sort());
    expect(store().folders.every((f) => !f.children.includes(orphan))).toBe(true);
    store().undo();
    expect(Object.keys(store().cues)).toContain(orphan);
  });

  it('keeps a recording cue a BPM pad names, though no clip uses it', () => {
    const named = store().addCue({ oscAddress: '' });
    const orphan = store().addCue({ oscAddress: '' });
    useStore.setState((s) => ({
      cues: Object.assign(Object.create(null), s.cues, {
        [named]: { ...s.cues[named], recMade: true, midiKey: 'n:1:36' },
        [orphan]: { ...s.cues[orphan], recMade: true, midiKey: 'n:1:37' },
      }),
    }));
    setKeptCueProvider(mr.recKeptCues);
    const companions = createCompanions(mr);
    companions.registerCompanionHooks();
    companions.setBpmPads({ pads: [{ key: 'n:1:36', name: 'Kick', cueId: named }] }, store().cues);
    expect(mr.cleanDupes()).toBe(1);
    expect(Object.keys(store().cues)).toEqual([named]);
  });

  it('with nothing to clean changes nothing and takes no undo step', () => {
    const cueId = store().addCue({ oscAddress: L1C1 });
    place(cueId, 100);
    place(cueId, 200);
    const before = store()._history.length;
    const clips = store().clips;
    expect(mr.cleanDupes()).toBe(0);
    expect(store().clips).toBe(clips);
    expect(store()._history.length).toBe(before);
  });
});
