import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeClip, makeCue } from '../model/constructors';
import { setBackend } from '../model/backend';
import { firedClips } from '../model/live';
import { mapWith } from '../model/maps';
import type { CueMode, FolderId } from '../model/types';
import { setStoreHooks } from './hooks';
import { freshStore, recordingBackend, store, type Harness } from './testKit';
import { useStore } from './useStore';
import { beforeDropGap, type LtcSourceLike } from './ltcDrive';
import { countersReadout } from '../counters/counters';
import { NativeLtcReader } from '../ltc/nativeReader';
import { LtcSource } from '../ltc/source';
import { FakeLtcBridge, framePayload, ManualTimers, settle } from '../ltc/testKit';
import type { LtcCallback, LtcFrameRecord, LtcStartOptions, LtcStartResult } from '../ltc/types';

/** Stands in for the LTC source: the test hands the drive its records. */
class FakeSource implements LtcSourceLike {
  onTimecode: LtcCallback | null = null;
  options: LtcStartOptions = {};
  result: LtcStartResult = { source: 'native', session: 1, device: 'Line In', channel: 1, channels: 2, sampleRate: 48000 };
  starts = 0;
  stops = 0;

  async start(onTimecode: LtcCallback, options: LtcStartOptions): Promise<LtcStartResult> {
    this.starts += 1;
    this.onTimecode = onTimecode;
    this.options = options;
    return this.result;
  }

  stop(): void {
    this.stops += 1;
  }

  emit(record: Parameters<LtcCallback>[0]): void {
    this.onTimecode?.(record);
  }
}

/** A frame of the back end's reader at 25 fps, label count `frames`. */
function frame(frames: number, extra: Partial<LtcFrameRecord> = {}): LtcFrameRecord {
  const p = framePayload(1, frames);
  return {
    tc: '',
    h: p.h,
    m: p.m,
    s: p.s,
    f: p.f,
    rawFrames: frames,
    pos: frames,
    fps: 25,
    drop: false,
    measuredFps: 25,
    jump: false,
    resume: false,
    held: false,
    locked: true,
    ...extra,
  };
}

const originalLog = useStore.getState()._pushOscLog;
let h: Harness;
let timers: ManualTimers;
let source: FakeSource;
let logs: Array<[string, string]>;
let dialogs: Array<[string, string]>;

beforeEach(() => {
  h = freshStore();
  timers = new ManualTimers();
  source = new FakeSource();
  store()._ltcDrive().setEnv({ source, timers });
  store()._nativePush().on = false;
  store()._nativePush().ltc = false;
  logs = [];
  dialogs = [];
  useStore.setState({ _pushOscLog: (dir, msg) => void logs.push([dir, msg]) });
  setStoreHooks({ showError: (title, message) => void dialogs.push([title, message]) });
});

afterEach(async () => {
  await store().setLtcActive(false);
  useStore.setState({ _pushOscLog: originalLog });
  setStoreHooks({ showError: () => undefined });
  setBackend(null);
});

/** Folders at these offsets at 25 fps, the first active, one connected OSC Out. */
function show(...offsets: number[]): FolderId[] {
  const folders = offsets.map((offsetFrames, i) => ({ ...store().folders[0], id: `folder${i}`, name: `F${i}`, offsetFrames }));
  useStore.setState({
    folders,
    activeFolderId: folders[0].id,
    fps: 25,
    ltc: { ...store().ltc, frames: 25, audioInput: 'Line In', channel: 'Input channel 2' },
    resolumeInstances: [{ id: 'out1', name: 'Out', host: '127.0.0.1', port: 9000, connected: true }],
  });
  return folders.map((f) => f.id);
}

function addClip(folderId: FolderId, layer: number, start: number, length: number, mode: CueMode = 'trigger'): string {
  const cue = makeCue({ oscAddress: `/composition/layers/${layer}/clips/1/connect`, mode });
  const s = store();
  const folder = s.folders.find((f) => f.id === folderId)!;
  const clip = { ...makeClip(cue.id, folder.tracks[0].id, start, length, 'red', cue.name), folderId };
  useStore.setState({
    cues: mapWith(s.cues, cue.id, cue),
    clips: mapWith(s.clips, clip.id, clip),
    folders: s.folders.map((f) => (f.id === folderId ? { ...f, children: [...f.children, cue.id] } : f)),
  });
  return clip.id;
}

/** The OSC the page sent itself, as [layer, first argument]. */
const sent = () =>
  h.commands
    .filter((c) => c.cmd === 'osc_send')
    .map((c) => {
      const layer = Number(/layers\/(\d+)/.exec(String(c.args?.address))?.[1]);
      const args = c.args?.args as Array<{ value: unknown }>;
      return [layer, args[0]?.value];
    });

/** Frames of a running timecode, one every 40 ms. */
async function play(first: number, count: number): Promise<void> {
  for (let i = 0; i < count; i += 1) {
    source.emit(frame(first + i));
    await timers.advance(40);
  }
}

describe('switching LTC on', () => {
  it('starts the reader with the input, channel and rate of the show and logs it', async () => {
    show(0);
    await store().setLtcActive(true);
    expect(source.options).toMatchObject({ deviceLabel: 'Line In', channel: 2, channelLabel: 'Input channel 2', fps: 25 });
    expect(store().ltc).toMatchObject({ reading: true, locked: false, multitrackEnable: true });
    expect(store().ltcInfo).toMatchObject({ source: 'native', device: 'Line In', channel: 1, channels: 2, sampleRate: 48000 });
    expect(logs).toContainEqual(['·', 'LTC ON (native) — "Line In" ch 1/2 @ 25 fps']);
  });

  it('names the input asked for when the back end reads the default one instead', async () => {
    show(0);
    source.result = {
      source: 'native',
      session: 1,
      device: 'Built-in',
      requestedDevice: 'Line In',
      fallbackToDefault: true,
      channel: 1,
      channels: 2,
      sampleRate: 48000,
    };
    await store().setLtcActive(true);
    expect(logs).toContainEqual(['·', 'LTC ON (native) — "Built-in" ch 1/2 @ 25 fps — “Line In” not found, reading the default input']);
  });

  // The fault: the back end read another input while the one asked for was away, and the page
  // only logged it at the start; the counter said "WAITING…" all night and nothing said which
  // input was read, nor when the asked one was read again.
  it('regression: keeps the input read in view while the asked one is away and logs each change', async () => {
    show(0);
    source.result = {
      source: 'native',
      session: 1,
      device: '',
      requestedDevice: 'Line In',
      fallbackToDefault: true,
      channel: 1,
      channels: 0,
      sampleRate: 0,
    };
    await store().setLtcActive(true);
    expect(store().ltcInfo).toMatchObject({ device: '', requested: 'Line In', fallback: true });
    expect(logs).toContainEqual([
      '·',
      'LTC ON (native) — "—" ch 1/? @ 25 fps — “Line In” is not there: reading nothing until it is back',
    ]);
    const status = (patch: Record<string, unknown>) =>
      source.options.onStatus?.({ session: 1, locked: false, level: 0, measuredFps: 0, error: null, requestedDevice: 'Line In', ...patch });

    status({ device: null, fallbackToDefault: true, ownOutput: true });
    expect(store().ltcInfo).toMatchObject({ device: '', fallback: true, ownOutput: true });
    expect(countersReadout(store())).toMatchObject({ ltcAway: 'Line In', ltcAwayDevice: '', ltcAwayOwnOutput: true });
    expect(logs.filter(([dir]) => dir === '!')).toEqual([]);

    status({ device: 'Line In', fallbackToDefault: false, ownOutput: false });
    expect(store().ltcInfo).toMatchObject({ device: 'Line In', fallback: false, ownOutput: false });
    expect(countersReadout(store()).ltcAway).toBeNull();
    expect(logs).toContainEqual(['·', 'LTC input “Line In” is back — reading it again']);

    status({ device: 'Built-in', fallbackToDefault: true, ownOutput: false });
    status({ device: 'Built-in', fallbackToDefault: true, ownOutput: false });
    expect(countersReadout(store())).toMatchObject({ ltcAway: 'Line In', ltcAwayDevice: 'Built-in' });
    expect(logs.filter(([dir]) => dir === '!')).toEqual([
      ['!', '“Line In” is not there: reading “Built-in” until it is back'],
    ]);

    await store().setLtcActive(false);
    expect(countersReadout(store()).ltcAway).toBeNull();
  });

  it('a failed back-end start shows the back end text and leaves LTC off', async () => {
    show(0);
    const bridge = new FakeLtcBridge();
    store()._ltcDrive().setEnv({ source: new LtcSource({ native: new NativeLtcReader(bridge) }) });
    const on = store().setLtcActive(true);
    await settle();
    bridge.starts[0].reject('no audio input device found');
    await on;
    expect(store().ltc).toMatchObject({ reading: false, locked: false, multitrackEnable: false });
    expect(store().ltcInfo.error).toBe('no audio input device found');
    expect(logs).toContainEqual(['!', 'LTC start failed: no audio input device found']);
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0][0]).toBe('Could not start LTC');
    expect(dialogs[0][1]).toContain('no audio input device found');
    expect(store()._ltcDrive().record.stopDrive).toBeNull();
  });
});

describe('following the timecode', () => {
  it('plays the folder of the offset the timecode falls into', async () => {
    const [first, second, third] = show(0, 36000, 72000);
    await store().setLtcActive(true);
    const steps: Array<[string, number, FolderId, number]> = [
      ['00:25:00:00', 37500, second, 36000],
      ['00:20:00:00', 30000, first, 0],
      ['00:50:00:00', 75000, third, 72000],
    ];
    for (const [label, frames, folder, offset] of steps) {
      firedClips.add('fired before');
      h.commands.length = 0;
      source.emit(frame(frames, { jump: true }));
      expect([label, store().playingFolderId, store().activeFolderId, store().offsetFrames]).toEqual([
        label,
        folder,
        folder,
        offset,
      ]);
      expect(h.commands).toContainEqual({ cmd: 'tc_set_offset', args: { frames: offset } });
      expect(firedClips.has('fired before')).toBe(false);
      await timers.advance(40);
      expect(store().currentFrame - (frames - offset)).toBeLessThanOrEqual(1);
    }
    // The display glides on with the timecode between frames.
    expect(store()._ltcDrive().smoothedLtcFrame).toBeGreaterThanOrEqual(3000);
    expect(store()._ltcDrive().smoothedLtcFrame).toBeLessThan(3001.5);
  });

  it('keeps the playing folder when another starts at the same offset', async () => {
    const [first, second] = show(0, 0, 36000);
    useStore.setState({ activeFolderId: second });
    await store().setLtcActive(true);
    await play(100, 3);
    expect(store().playingFolderId).toBe(second);
    useStore.setState({ activeFolderId: first });
    await play(103, 3);
    expect(store().playingFolderId).toBe(second);
  });

  it('takes a frame of a reader without jump flags only once the next one continues it', async () => {
    const [, second] = show(0, 36000);
    source.result = { source: 'web', nativeError: null, device: 'Mic', channel: 1, channels: 2, sampleRate: 48000 };
    await store().setLtcActive(true);
    const page = (frames: number) => frame(frames, { jump: undefined, resume: undefined, held: undefined });
    source.emit(page(37500));
    expect([store().playingFolderId, store().ltc.locked]).toEqual([null, false]);
    await timers.advance(40);
    source.emit(page(37501));
    expect([store().playingFolderId, store().ltc.locked]).toEqual([second, true]);
  });

  it('runs the internal clock along while the signal is fresh and stops it when it goes', async () => {
    show(0);
    await store().setLtcActive(true);
    await play(1000, 10);
    const clock = () => h.commands.filter((c) => c.cmd.startsWith('tc_') && c.cmd !== 'tc_set_offset').map((c) => c.cmd);
    expect(clock().slice(0, 3)).toEqual(['tc_set_fps', 'tc_seek', 'tc_start']);
    h.commands.length = 0;
    await timers.advance(800);
    expect(clock()).toEqual(['tc_stop']);
  });
});

describe('the interface fires the cues when the back end does not', () => {
  it('a jump of 5 s fires what covers the new frame and catches up the last 3 s, not earlier', async () => {
    const [folder] = show(0);
    addClip(folder, 1, 1020, 200); // covers the new frame
    addClip(folder, 2, 1051, 10); // started 74 frames before it
    addClip(folder, 3, 1049, 10); // started 76 frames before it
    await store().setLtcActive(true);
    await play(1000, 4);
    expect(sent()).toEqual([]);
    source.emit(frame(1125, { jump: true }));
    await timers.advance(20);
    expect(sent()).toEqual([
      [1, 1],
      [2, 1],
    ]);
  });

  // After the last frame the pass looks ahead by up to 0.25 s; the frame (or stop notice) that
  // comes next is behind that. Taking it for the timecode going back re-fired the clips of the
  // last 3 s.
  const afterRunning: Array<[string, () => Promise<void>]> = [
    [
      'the timecode stops',
      async () => {
        await timers.advance(300);
        source.emit({ stop: true, pos: 1100, fps: 25, locked: true });
        await timers.advance(100);
        source.emit({ locked: false, fps: 25, level: 0 });
      },
    ],
    [
      'the frames come 0.2 s late from now on',
      async () => {
        await timers.advance(200);
        await play(1100, 10);
      },
    ],
  ];
  it.each(afterRunning)('a look-ahead giving way fires nothing again: %s', async (_name, then) => {
    const [folder] = show(0);
    addClip(folder, 1, 1050, 25);
    await store().setLtcActive(true);
    await play(1000, 100);
    expect(sent()).toEqual([[1, 1]]);
    await then();
    await timers.advance(500);
    expect(sent()).toEqual([[1, 1]]);
  });

  it('a stopped timecode fires nothing past where it stopped', async () => {
    const [folder] = show(0);
    addClip(folder, 1, 1094, 25);
    await store().setLtcActive(true);
    await play(1000, 89);
    source.emit(frame(1089));
    source.emit({ stop: true, pos: 1090, fps: 25, locked: true });
    await timers.advance(1000);
    expect(sent()).toEqual([]);
  });

  it('releases the holds when the signal is lost and presses them again when it resumes', async () => {
    const [folder] = show(0);
    addClip(folder, 4, 900, 500, 'hold');
    await store().setLtcActive(true);
    await play(1000, 3);
    expect(sent()).toEqual([[4, 1]]);
    source.emit({ locked: false, fps: 25, level: 0 });
    expect(sent()).toEqual([
      [4, 1],
      [4, 0],
    ]);
    expect(store().ltc.locked).toBe(false);
    await timers.advance(300);
    expect(sent()).toHaveLength(2);
    source.emit(frame(1010, { resume: true }));
    await play(1011, 3);
    expect(sent()).toEqual([
      [4, 1],
      [4, 0],
      [4, 1],
    ]);
  });

  it('sends no cue of its own while the back end fires the LTC cues, and mirrors their reports', async () => {
    setBackend(recordingBackend(async (cmd, args) => void h.commands.push({ cmd, args }), true));
    const [folder] = show(0);
    const clip = addClip(folder, 1, 1005, 50);
    await store().setLtcActive(true);
    expect(h.commands.some((c) => c.cmd === 'ltc_set_schedule')).toBe(true);
    expect([store()._nativePush().on, store()._nativePush().ltc]).toEqual([true, true]);
    await play(1000, 10);
    source.options.onCues?.({ session: 1, folder, frame: 1005, ids: [clip], gap: 5, down: [], up: [] });
    expect(sent()).toEqual([]);
    expect(firedClips.has(clip)).toBe(true);
    expect(logs.some(([, msg]) => msg.endsWith('(after an LTC drop-out of 5 frames)'))).toBe(true);
  });
});

describe('switching LTC off', () => {
  it('stops the reader and the drive and leaves the playhead of the folder', async () => {
    const [, second] = show(0, 36000);
    await store().setLtcActive(true);
    await play(37500, 5);
    const stops = source.stops;
    await store().setLtcActive(false);
    expect(source.stops).toBe(stops + 1);
    expect(store().ltc.reading).toBe(false);
    expect(store().playingFolderId).toBeNull();
    expect(store().folderPlayheads[second]).toBe(store().currentFrame);
    expect(store().currentFrame).toBeGreaterThanOrEqual(1504);
    expect(store()._ltcDrive().record.stopDrive).toBeNull();
    expect(store()._ltcDrive().smoothedLtcFrame).toBeNull();
    expect(h.commands.at(-1)?.cmd).toBe('tc_stop');
    expect(logs).toContainEqual(['·', 'LTC OFF — stopped reading external timecode']);
  });

  it('a late frame of the stopped session does not move the show while the next start waits', async () => {
    const [, second, third] = show(0, 36000, 72000);
    const bridge = new FakeLtcBridge();
    store()._ltcDrive().setEnv({ source: new LtcSource({ native: new NativeLtcReader(bridge) }) });
    const first = store().setLtcActive(true);
    await settle();
    bridge.starts[0].resolve({ session: 7 });
    await first;
    bridge.emit('ltc-frame', framePayload(7, 37500));
    expect(store().playingFolderId).toBe(second);
    await store().setLtcActive(false);

    const again = store().setLtcActive(true);
    await settle();
    bridge.emit('ltc-frame', framePayload(7, 75000, 25, { jump: true }));
    expect(store().playingFolderId).toBeNull();
    bridge.emit('ltc-frame', framePayload(8, 75100, 25, { jump: true }));
    expect(store().playingFolderId).toBe(third);
    bridge.starts[1].resolve({ session: 8 });
    await again;
    expect(store().ltc.reading).toBe(true);
  });
});

describe('beforeDropGap', () => {
  it('shows frames 0 and 1 of a dropped minute as the frame before the gap', () => {
    const minute = 1800;
    expect([minute, minute + 1, minute + 2].map((f) => beforeDropGap(f, 0))).toEqual([minute - 1, minute - 1, minute + 2]);
    expect(beforeDropGap(10 * minute, 0)).toBe(10 * minute);
    // Frame 1 of minute 1, 10 frames into a folder placed just before it.
    expect(beforeDropGap(10, minute - 9)).toBe(8);
  });
});
