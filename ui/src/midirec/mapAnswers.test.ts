// Resolume's answers to a press of a key its own MIDI map drives: the press records every target
// itself, so nothing Resolume reports around it is recorded a second time.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useStore } from '../store';
import { freshStore, store } from '../store/testKit';
import type { MidiRecSession } from './midiRec';
import { fakeRecBridge, playingAt, recClips, startRecRig, stopRecRig } from './testRig';

const L2C3 = '/composition/layers/2/clips/3/connect';
const L3C1 = '/composition/layers/3/clips/1/connect';
const MASTER = '/composition/master';
const MAP = {
  entries: [
    { device: 'Pad A', kind: 'note', ch: 1, num: 60, path: L2C3, node: 'ParamEvent', behaviour: 0 },
    { device: 'Pad A', kind: 'cc', ch: 1, num: 7, path: MASTER, node: 'ParamRange<double>', behaviour: 0 },
  ],
};

let mr: MidiRecSession;
let stopListening = (): void => {};

const { bridge: recorder } = fakeRecBridge({ ports: ['Pad A'], map: () => MAP });

const folder = () => store().activeFolderId;

function note(kind: 'on' | 'off'): void {
  mr.recMidi({ kind, ch: 1, num: 60, val: kind === 'on' ? 100 : 0, port: 'Pad A', frame: 300, folder: folder(), running: true });
}

function trigger(address: string): void {
  mr.recHooks.recOsc?.({ address, from: '127.0.0.1:7001', kind: 'trigger', value: 1, frame: 300, folder: folder(), running: true });
}

const recordedAddresses = (): string[] =>
  recClips()
    .map((c) => store().cues[c.cueId as string].oscAddress)
    .sort();

beforeEach(async () => {
  freshStore();
  mr = startRecRig(recorder, 5_000_000);
  stopListening = mr.startMidiRec();
  playingAt(300, 30);
  mr.setRecArmed(true);
  await vi.advanceTimersByTimeAsync(0);
  expect(store().midiRecInfo.map).toEqual({ preset: '', app: 'Resolume', n: 2 });
});

afterEach(() => {
  stopListening();
  stopRecRig(mr);
});

it("does not record Resolume's answers to a mapped press as clips of their own", async () => {
  note('on');
  await vi.advanceTimersByTimeAsync(40);
  trigger(L2C3);
  await vi.advanceTimersByTimeAsync(160);
  trigger(L3C1);
  await vi.advanceTimersByTimeAsync(200);
  note('off');
  await vi.advanceTimersByTimeAsync(3000);
  expect(recordedAddresses()).toEqual([L2C3]);
});

it('still records a trigger Resolume makes by itself after the window', async () => {
  note('on');
  await vi.advanceTimersByTimeAsync(100);
  note('off');
  await vi.advanceTimersByTimeAsync(900);
  trigger(L3C1);
  await vi.advanceTimersByTimeAsync(3000);
  expect(recordedAddresses()).toEqual([L2C3, L3C1]);
});

it('records a mapped fader as a Float clip of its parameter', async () => {
  // 100 ms apart: three frames of show time at 30 fps.
  for (const [i, val] of [10, 32, 64, 96, 120].entries()) {
    const frame = 300 + 3 * i;
    useStore.setState({ currentFrame: frame });
    mr.recMidi({ kind: 'cc', ch: 1, num: 7, val, port: 'Pad A', frame, pos: frame, folder: folder(), running: true });
    await vi.advanceTimersByTimeAsync(100);
  }
  await vi.advanceTimersByTimeAsync(2000);
  const clips = recClips();
  expect(clips).toHaveLength(1);
  const cue = store().cues[clips[0].cueId as string];
  expect(cue).toMatchObject({ mode: 'float', oscAddress: MASTER, midiKey: 'cc:1:7' });
  expect(cue.midiLearn).toMatchObject({ kind: 'float', map: true });
  expect(clips[0]).toMatchObject({ startFrame: 300, durationFrames: 12 });
  const values = (clips[0].keyframes ?? []).map((k) => k.v);
  expect(values[0]).toBeCloseTo(10 / 127, 3);
  expect(values[values.length - 1]).toBeCloseTo(120 / 127, 3);
});
