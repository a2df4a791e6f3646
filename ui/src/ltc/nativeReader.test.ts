import { describe, expect, it } from 'vitest';
import { NativeLtcReader } from './nativeReader';
import { LtcSource, NATIVE_RETRY_MS, type LtcSourceDeps } from './source';
import { FakeLtcBridge, framePayload, settle } from './testKit';
import type { LtcRecord, LtcStatusPayload, PageStartReply } from './types';

/** A reader over a fake bridge whose records, statuses and reports are collected. */
function reader() {
  const bridge = new FakeLtcBridge();
  const native = new NativeLtcReader(bridge);
  const records: LtcRecord[] = [];
  const statuses: LtcStatusPayload[] = [];
  const reports: unknown[] = [];
  const start = (fps: number | undefined = 25) =>
    native.start((record) => records.push(record), {
      deviceLabel: 'Monitor of Null Output',
      fps,
      onStatus: (status) => statuses.push(status),
      onCues: (report) => reports.push(report),
    });
  return { bridge, native, records, statuses, reports, start };
}

const frameNumbers = (records: LtcRecord[]) =>
  records.map((r) => ('rawFrames' in r ? r.rawFrames : r.stop ? 'stop' : 'lost'));

describe('NativeLtcReader', () => {
  it('asks the back end for the input, channel and whole rate it was given', async () => {
    const { bridge, start } = reader();
    const started = start(29.97);
    await settle();
    expect(bridge.starts[0].cfg).toEqual({
      audio_output: '',
      audio_input: 'Monitor of Null Output',
      channel: 'Input channel 1',
      frames: 30,
      multitrack_enable: true,
      osc_input_port: 0,
      osc_output_port: 0,
      osc_output_ip: '',
    });
    bridge.starts[0].resolve({ session: 3, device: 'Monitor of Null Output', channels: 2, channel: 1, sampleRate: 48000 });
    expect(await started).toMatchObject({ session: 3, channels: 2 });
  });

  it('turns frames, stops and statuses into records, one lost record per run of frames', async () => {
    const { bridge, start, records, statuses, reports } = reader();
    const started = start();
    await settle();
    bridge.starts[0].resolve({ session: 1 });
    await started;

    bridge.emit('ltc-status', { session: 1, locked: false, level: 0 });
    expect(records).toEqual([]);
    const { pos: _pos, ...withoutPos } = framePayload(1, 250);
    bridge.emit('ltc-frame', withoutPos);
    bridge.emit('ltc-frame', framePayload(1, 251, 25, { drop: true, jump: true }));
    bridge.emit('ltc-stop', { session: 1, pos: 252 });
    bridge.emit('ltc-status', { session: 1, locked: false, level: 0.25 });
    bridge.emit('ltc-status', { session: 1, locked: false, level: 0 });
    bridge.emit('ltc-cues', { session: 1, folder: 'f', ids: ['c'] });

    expect(records).toEqual([
      expect.objectContaining({ tc: '00:00:10:00', rawFrames: 250, pos: 251, fps: 25, jump: false, locked: true }),
      expect.objectContaining({ tc: '00:00:10;01', rawFrames: 251, pos: 251.5, drop: true, jump: true }),
      { stop: true, pos: 252, fps: 25, locked: true },
      { locked: false, fps: 25, level: 0.25 },
    ]);
    expect(statuses).toHaveLength(3);
    expect(reports).toEqual([{ session: 1, folder: 'f', ids: ['c'] }]);
  });

  it('keeps delivering when a status or report callback throws', async () => {
    const bridge = new FakeLtcBridge();
    const native = new NativeLtcReader(bridge);
    const records: LtcRecord[] = [];
    const started = native.start((r) => records.push(r), {
      onStatus: () => {
        throw new Error('panel gone');
      },
      onCues: () => {
        throw new Error('panel gone');
      },
    });
    await settle();
    bridge.starts[0].resolve({ session: 1 });
    await started;
    bridge.emit('ltc-frame', framePayload(1, 10));
    bridge.emit('ltc-cues', { session: 1 });
    bridge.emit('ltc-status', { session: 1, locked: false });
    expect(frameNumbers(records)).toEqual([10, 'lost']);
  });

  it('takes events before the reply, then only those of the session the reply names', async () => {
    const { bridge, start, records } = reader();
    const started = start();
    await settle();
    bridge.emit('ltc-frame', framePayload(4, 100));
    bridge.starts[0].resolve({ session: 4 });
    await started;
    bridge.emit('ltc-frame', framePayload(3, 200));
    bridge.emit('ltc-frame', framePayload(5, 300));
    bridge.emit('ltc-frame', framePayload(4, 101));
    expect(frameNumbers(records)).toEqual([100, 101]);
  });

  it('drops a late frame of the session just stopped while the next start waits for its reply', async () => {
    const { bridge, native, start, records } = reader();
    const first = start();
    await settle();
    bridge.starts[0].resolve({ session: 7 });
    await first;
    bridge.emit('ltc-frame', framePayload(7, 100));
    native.stop();

    const second = start();
    await settle();
    // Sent by the old run before the back end stopped it; the new run's number is not known yet.
    bridge.emit('ltc-frame', framePayload(7, 101));
    bridge.emit('ltc-stop', { session: 7, pos: 102 });
    bridge.emit('ltc-frame', framePayload(8, 5000));
    bridge.starts[1].resolve({ session: 8 });
    await second;
    bridge.emit('ltc-frame', framePayload(8, 5001));
    expect(frameNumbers(records)).toEqual([100, 5000, 5001]);
  });

  it('drops events of every session below the one a reply names', async () => {
    const { bridge, native, start, records } = reader();
    const first = start();
    await settle();
    // A reader left running by an earlier page: this page never knew its session.
    bridge.starts[0].resolve({ session: 12 });
    await first;
    native.stop();
    const second = start();
    await settle();
    bridge.emit('ltc-frame', framePayload(11, 1));
    bridge.emit('ltc-frame', framePayload(13, 2));
    bridge.starts[1].resolve({ session: 13 });
    await second;
    expect(frameNumbers(records)).toEqual([2]);
  });

  it('a stop during a pending start stops the back end at once and again at the reply', async () => {
    const { bridge, native, start, records } = reader();
    const started = start();
    await settle();
    // Every start first stops whatever ran before.
    const stops = bridge.stops;
    native.stop();
    expect(bridge.stops).toBe(stops + 1);
    expect(bridge.listening('ltc-frame')).toBe(0);
    bridge.starts[0].resolve({ session: 2 });
    await expect(started).rejects.toBe('cancelled');
    expect(bridge.stops).toBe(stops + 2);
    expect(native.running).toBe(false);
    // A frame of that run, arriving late, reaches no one.
    bridge.emit('ltc-frame', framePayload(2, 1));
    expect(records).toEqual([]);
  });

  it('fails with the back end text and leaves nothing subscribed', async () => {
    const { bridge, start } = reader();
    const started = start();
    await settle();
    bridge.starts[0].reject('this input only has 2 channel(s) — channel 3 is not available');
    await expect(started).rejects.toBe('this input only has 2 channel(s) — channel 3 is not available');
    expect(['ltc-frame', 'ltc-stop', 'ltc-status', 'ltc-cues'].map((e) => bridge.listening(e))).toEqual([0, 0, 0, 0]);
  });
});

describe('ltcSource', () => {
  const failingPage = (error: string) => ({
    start: async (): Promise<PageStartReply> => {
      throw error;
    },
    stop: () => undefined,
  });

  it('without a page decoder a failed back-end start fails with the back end text', async () => {
    const bridge = new FakeLtcBridge();
    const source = new LtcSource({ native: new NativeLtcReader(bridge) });
    const started = source.start(() => undefined, { fps: 25 });
    await settle();
    bridge.starts[0].reject('no audio input device found');
    await expect(started).rejects.toBe('no audio input device found');
    expect(source.source).toBeNull();
  });

  it('remembers the back-end reader that runs', async () => {
    const bridge = new FakeLtcBridge();
    const source = new LtcSource({ native: new NativeLtcReader(bridge) });
    const started = source.start(() => undefined, { fps: 25 });
    await settle();
    bridge.starts[0].resolve({ session: 1, device: 'In', fallbackToDefault: true });
    expect(await started).toEqual({ source: 'native', session: 1, device: 'In', fallbackToDefault: true });
    expect(source.source).toBe('native');
  });

  /** A page decoder that starts on "Mic" and counts its starts. */
  function countingPage() {
    const counted = { starts: 0 };
    const page = {
      start: async (): Promise<PageStartReply> => {
        counted.starts += 1;
        return { device: 'Mic', channel: 1, channels: 2, sampleRate: 48000 };
      },
      stop: () => undefined,
    };
    return { page, counted };
  }

  /** A source over the bridge with a back end present and this page decoder; pauses end at once. */
  function withBackend(
    bridge: FakeLtcBridge,
    page: LtcSourceDeps['page'],
    sleep: (ms: number) => Promise<void> = async () => undefined,
  ) {
    return new LtcSource({ native: new NativeLtcReader(bridge), page, backendReady: async () => true, sleep });
  }

  /** Rejects each back-end start as it comes, `times` in all. */
  async function refuseStarts(bridge: FakeLtcBridge, from: number, times: number, error: string) {
    for (let i = from; i < from + times; i += 1) {
      await settle();
      bridge.starts[i].reject(error);
    }
  }

  it('falls back to the page decoder once the back end failed every try, naming both errors when it fails too', async () => {
    const bridge = new FakeLtcBridge();
    const waited: number[] = [];
    const sleep = async (ms: number) => void waited.push(ms);
    const started = withBackend(bridge, countingPage().page, sleep).start(() => undefined, {});
    await refuseStarts(bridge, 0, 1 + NATIVE_RETRY_MS.length, 'no audio input device found');
    expect(await started).toEqual({
      source: 'web',
      nativeError: 'no audio input device found',
      device: 'Mic',
      channel: 1,
      channels: 2,
      sampleRate: 48000,
    });
    expect(waited).toEqual(NATIVE_RETRY_MS);

    const failing = withBackend(bridge, failingPage('Audio input not available')).start(() => undefined, {});
    await refuseStarts(bridge, bridge.starts.length, 1 + NATIVE_RETRY_MS.length, 'no audio input device found');
    await expect(failing).rejects.toBe('no audio input device found (WebAudio fallback: Audio input not available)');

    const alone = new LtcSource({
      native: new NativeLtcReader(bridge),
      page: failingPage('Audio input not available'),
      backendReady: async () => false,
    });
    await expect(alone.start(() => undefined, {})).rejects.toBe('Audio input not available');
  });

  // The page decoder hears the input through the web view's capture path: a show it fired
  // after a Save whose back-end start failed once came 0.1-0.3 s late while the counter said
  // LOCKED.
  it('regression: a back-end start that fails once is tried again and the page decoder never takes over', async () => {
    const bridge = new FakeLtcBridge();
    const { page, counted } = countingPage();
    const source = withBackend(bridge, page);
    const started = source.start(() => undefined, {});
    await refuseStarts(bridge, 0, 1, 'the audio input did not open within 6 s');
    await settle();
    bridge.starts[1].resolve({ session: 2, device: 'In' });
    expect(await started).toEqual({ source: 'native', session: 2, device: 'In' });
    expect(counted.starts).toBe(0);
    expect(source.source).toBe('native');
  });

  it('a stop during the pause before another try ends the start: no further try, no page decoder', async () => {
    const bridge = new FakeLtcBridge();
    const { page, counted } = countingPage();
    let wake: () => void = () => undefined;
    const source = withBackend(bridge, page, () => new Promise<void>((resolve) => (wake = resolve)));
    const started = source.start(() => undefined, {});
    await refuseStarts(bridge, 0, 1, 'no audio input device found');
    await settle();
    source.stop();
    wake();
    await expect(started).rejects.toBe('cancelled');
    await settle();
    expect(bridge.starts).toHaveLength(1);
    expect(counted.starts).toBe(0);
  });

  it('a page decoder start that a stop overtook ends with "cancelled", whatever its own failure', async () => {
    const bridge = new FakeLtcBridge();
    let refuse: (error: unknown) => void = () => undefined;
    const page = {
      start: () => new Promise<PageStartReply>((_, reject) => (refuse = reject)),
      stop: () => undefined,
    };
    const source = withBackend(bridge, page);
    const started = source.start(() => undefined, {});
    await refuseStarts(bridge, 0, 1 + NATIVE_RETRY_MS.length, 'no audio input device found');
    await settle();
    source.stop();
    refuse('Permission denied');
    await expect(started).rejects.toBe('cancelled');
  });

  it('a newer start cancels the one in flight and only the newer runs', async () => {
    const bridge = new FakeLtcBridge();
    const source = new LtcSource({ native: new NativeLtcReader(bridge) });
    const older = source.start(() => undefined, {});
    await settle();
    const newer = source.start(() => undefined, {});
    await settle();
    bridge.starts[0].resolve({ session: 1 });
    bridge.starts[1].resolve({ session: 2 });
    await expect(older).rejects.toBe('cancelled');
    expect(await newer).toMatchObject({ source: 'native', session: 2 });
    expect(bridge.listening('ltc-frame')).toBe(1);
  });
});
