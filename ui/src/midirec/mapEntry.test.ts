// Keys of Resolume's MIDI map reaching the recorder through the MIDI entry, with the show running.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { freshStore, store } from '../store/testKit';
import type { MidiRecSession } from './midiRec';
import { cueOf, fakeRecBridge, playingAt, recClips, startRecRig, stopRecRig } from './testRig';
import type { MidiInEvent } from './types';

const FPS = 30;
const L2C3 = '/composition/layers/2/clips/3/connect';
const MASTER = '/composition/master';

let mr: MidiRecSession;
// What the back end answers for Resolume's map while a test runs (arming reads it).
let mapReply: unknown = null;

const { bridge: recorder } = fakeRecBridge({ ports: ['Pad A'], map: () => mapReply });

function midi(kind: MidiInEvent['kind'], num: number, val = 100): void {
  const s = store();
  mr.recMidi({ kind, ch: 1, num, val, port: '2- Pad A', frame: 120, folder: s.activeFolderId, running: true, t_ms: Date.now() });
}


function armWithMap(entries: Record<string, unknown>[]): void {
  mapReply = { entries: entries.map((e) => ({ device: 'Pad A', kind: 'note', ch: 1, num: 60, ...e })) };
  mr.setRecArmed(true);
  mr._setResolumeMap(mapReply);
}

beforeEach(() => {
  freshStore();
  mr = startRecRig(recorder, 1_000_000);
  mr.startMapRecording();
  playingAt(120, FPS);
});

afterEach(() => {
  stopRecRig(mr);
  mapReply = null;
});

describe('keys of the MIDI map through the MIDI entry', () => {
  it('records a mapped pad as its clip target, and holds Resolume’s answers for 450 ms', () => {
    armWithMap([{ path: L2C3, node: 'ParamEvent' }]);
    const pressedAt = Date.now();
    midi('on', 60);
    const [clip] = recClips();
    expect(clip.startFrame).toBe(120);
    expect(cueOf(clip)).toMatchObject({ oscAddress: L2C3, midiKey: 'n:1:60', name: 'Layer 2 · Column 3 · Clip 3' });
    expect(cueOf(clip).midiLearn).toMatchObject({ kind: 'event', map: true });
    expect(mr.inMapPressWindow(pressedAt + 450)).toBe(true);
    expect(mr.inMapPressWindow(pressedAt + 451)).toBe(false);
  });

  it('learns a key mapped only for another device as usual', () => {
    armWithMap([{ device: 'Other desk', path: L2C3, node: 'ParamEvent' }]);
    midi('on', 60);
    const [clip] = recClips();
    expect(cueOf(clip)).toMatchObject({ oscAddress: '', midiKey: 'n:1:60' });
    expect(cueOf(clip).midiLearn).toBeUndefined();
  });

  it('records nothing for a key of this device whose entries give no target', () => {
    armWithMap([{ path: '/composition/name', node: 'ParamText' }]);
    midi('on', 60);
    midi('off', 60, 0);
    expect(recClips()).toHaveLength(0);
  });

  it('hands a mapped knob to the knob recorder under its sub-key with a Float cue ready', () => {
    const moves: [string, number][] = [];
    armWithMap([
      { kind: 'cc', num: 7, path: MASTER, node: 'ParamRange<double>' },
      { kind: 'cc', num: 7, path: '/composition/speed', node: 'ParamRange<double>' },
    ]);
    mr.recHooks.knobRunning = () => false;
    mr.recHooks.knobMove = (_ev, key, value) => void moves.push([key, value]);
    midi('cc', 7, 127);
    expect(moves).toEqual([
      ['cc:1:7@0', 1],
      ['cc:1:7@1', 1],
    ]);
    const floats = Object.values(store().cues).filter((c) => c.mode === 'float' && c.midiKey?.startsWith('cc:1:7@'));
    expect(floats.map((c) => c.oscAddress).sort()).toEqual(['/composition/master', '/composition/speed']);
  });
});
