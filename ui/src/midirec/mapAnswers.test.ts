// Resolume's answers to a press of a key its own MIDI map drives: the press records every target
// itself, so nothing Resolume reports around it is recorded a second time.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useStore } from '../store';
import { freshStore, store } from '../store/testKit';
import { pageClock, resetBackendOffset, setRecClock } from './clock';
import { clearRecState, recHooks, setRecBridge, type RecBridge } from './core-state';
import { recMidi, setRecArmed, startMidiRec } from './midiRec';

const L2C3 = '/composition/layers/2/clips/3/connect';
const L3C1 = '/composition/layers/3/clips/1/connect';
const MASTER = '/composition/master';
const MAP = {
  entries: [
    { device: 'Pad A', kind: 'note', ch: 1, num: 60, path: L2C3, node: 'ParamEvent', behaviour: 0 },
    { device: 'Pad A', kind: 'cc', ch: 1, num: 7, path: MASTER, node: 'ParamRange<double>', behaviour: 0 },
  ],
};

const recorder = {
  recOscSet: () => Promise.resolve(),
  midiSetEnabled: () => Promise.resolve(),
  midiList: () => Promise.resolve({ ports: ['Pad A'], open: ['Pad A'] }),
  schedPrefire: () => Promise.resolve(),
  schedForget: () => Promise.resolve(),
  resolumeMidiMap: () => Promise.resolve(MAP),
  onMidiIn: () => Promise.resolve(() => undefined),
  onRecOsc: () => Promise.resolve(() => undefined),
} as unknown as RecBridge;

const folder = () => store().activeFolderId;

function note(kind: 'on' | 'off'): void {
  recMidi({ kind, ch: 1, num: 60, val: kind === 'on' ? 100 : 0, port: 'Pad A', frame: 300, folder: folder(), running: true });
}

function trigger(address: string): void {
  recHooks.recOsc?.({ address, from: '127.0.0.1:7001', kind: 'trigger', value: 1, frame: 300, folder: folder(), running: true });
}

const recordedAddresses = (): string[] =>
  Object.values(store().clips)
    .filter((c) => c.recd)
    .map((c) => store().cues[c.cueId as string].oscAddress)
    .sort();

beforeEach(async () => {
  freshStore();
  vi.useFakeTimers({ now: 5_000_000 });
  setRecClock({ ...pageClock, now: () => Date.now() });
  resetBackendOffset();
  setRecBridge(recorder);
  clearRecState();
  startMidiRec();
  useStore.setState({
    fps: 30,
    running: true,
    transportMode: 'playing',
    playingFolderId: folder(),
    currentFrame: 300,
    midiRec: { ...store().midiRec, armed: false, midi: true, osc: true, pad: 'auto', fire: false },
  });
  setRecArmed(true);
  await vi.advanceTimersByTimeAsync(0);
  expect(store().midiRecInfo.map).toEqual({ preset: '', app: 'Resolume', n: 2 });
});

afterEach(() => {
  setRecArmed(false);
  vi.useRealTimers();
  setRecClock(null);
  setRecBridge(null);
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
    recMidi({ kind: 'cc', ch: 1, num: 7, val, port: 'Pad A', frame, pos: frame, folder: folder(), running: true });
    await vi.advanceTimersByTimeAsync(100);
  }
  await vi.advanceTimersByTimeAsync(2000);
  const clips = Object.values(store().clips).filter((c) => c.recd);
  expect(clips).toHaveLength(1);
  const cue = store().cues[clips[0].cueId as string];
  expect(cue).toMatchObject({ mode: 'float', oscAddress: MASTER, midiKey: 'cc:1:7' });
  expect(cue.midiLearn).toMatchObject({ kind: 'float', map: true });
  expect(clips[0]).toMatchObject({ startFrame: 300, durationFrames: 12 });
  const values = (clips[0].keyframes ?? []).map((k) => k.v);
  expect(values[0]).toBeCloseTo(10 / 127, 3);
  expect(values[values.length - 1]).toBeCloseTo(120 / 127, 3);
});
