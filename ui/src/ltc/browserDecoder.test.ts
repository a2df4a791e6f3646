import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  BrowserLtcDecoder,
  type CaptureStream,
  type DecoderAudioContext,
  type PageAudio,
  type ProcessorNode,
} from './browserDecoder';
import { ManualTimers } from './testKit';
import type { LtcFrameRecord, LtcRecord } from './types';

// The WAV fixtures are libltc's timecode (tests/tools/ltc_wav.cpp), 1 s of 16-bit mono at
// 48 kHz each.
function readWav(name: string): Float32Array {
  const bytes = readFileSync(new URL(`../../tests/fixtures/${name}`, import.meta.url));
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 12;
  while (at + 8 <= view.byteLength) {
    const id = bytes.toString('ascii', at, at + 4);
    const size = view.getUint32(at + 4, true);
    if (id === 'data') {
      const samples = new Float32Array(size / 2);
      for (let i = 0; i < samples.length; i += 1) samples[i] = view.getInt16(at + 8 + 2 * i, true) / 32768;
      return samples;
    }
    at += 8 + size + (size % 2);
  }
  throw new Error(`${name} has no data chunk`);
}

const RATE = 48000;
const BUFFER = 2048;
const BUFFER_MS = (BUFFER / RATE) * 1000;

/** The page's audio as the decoder sees it: one capture track, buffers the test plays. */
class FakeAudio implements PageAudio {
  readonly timers = new ManualTimers();
  processor: ProcessorNode | null = null;
  stoppedTracks = 0;

  capture(): ReturnType<PageAudio['capture']> {
    return {
      getUserMedia: async (): Promise<CaptureStream> => {
        const track = { getSettings: () => ({ channelCount: 1 }), stop: () => void (this.stoppedTracks += 1) };
        return { getTracks: () => [track], getAudioTracks: () => [track] };
      },
    };
  }

  createContext(): DecoderAudioContext {
    const node = () => ({ connect: () => undefined, disconnect: () => undefined });
    return {
      sampleRate: RATE,
      state: 'running',
      destination: node(),
      createMediaStreamSource: node,
      createChannelSplitter: node,
      createScriptProcessor: () => (this.processor = { ...node(), onaudioprocess: null }),
      createGain: () => ({ ...node(), gain: { value: 1 } }),
      resume: async () => undefined,
      close: async () => undefined,
    };
  }

  /**
   * Plays `samples` in processor buffers, the clock moving one buffer's length per buffer. Each
   * record is kept with the sample count played up to the end of its buffer.
   */
  async play(samples: Float32Array, into: { record: LtcRecord; played: number; at: number }[], played = 0) {
    for (let at = 0; at < samples.length; at += BUFFER) {
      const chunk = samples.subarray(at, Math.min(samples.length, at + BUFFER));
      const before = into.length;
      const sink = this.sink;
      this.sink = (record) => into.push({ record, played: played + at + chunk.length, at: this.timers.now() });
      this.processor?.onaudioprocess?.({ inputBuffer: { length: chunk.length, getChannelData: () => chunk } });
      this.sink = sink;
      await this.timers.advance(BUFFER_MS);
      expect(into.length - before).toBeLessThanOrEqual(1);
    }
  }

  /** Where records go outside `play` (the watchdog's lost record). */
  sink: (record: LtcRecord) => void = () => undefined;
}

async function running(fps: number) {
  const audio = new FakeAudio();
  const decoder = new BrowserLtcDecoder(audio);
  const records: { record: LtcRecord; played: number; at: number }[] = [];
  await decoder.start((record) => audio.sink(record), { fps });
  audio.sink = (record) => records.push({ record, played: -1, at: audio.timers.now() });
  return { audio, decoder, records };
}

const frames = (records: { record: LtcRecord }[]) =>
  records.map((r) => r.record).filter((r): r is LtcFrameRecord => r.locked && r.stop === undefined);

/** Labels from `first` on at a whole rate, dropping frames 0 and 1 of each minute but every tenth. */
function labels(first: [number, number, number, number], rate: number, drop: boolean, count: number): string[] {
  const two = (n: number) => String(n).padStart(2, '0');
  let [h, m, s, f] = first;
  const out: string[] = [];
  while (out.length < count) {
    out.push(`${two(h)}:${two(m)}:${two(s)}:${two(f)}`);
    f += 1;
    if (f === rate) [f, s] = [0, s + 1];
    if (s === 60) [s, m] = [0, m + 1];
    if (m === 60) [m, h] = [0, h + 1];
    if (drop && f === 0 && s === 0 && m % 10 !== 0) f = 2;
  }
  return out;
}

describe('BrowserLtcDecoder on libltc timecode', () => {
  it.each([
    { file: 'ltc-25.wav', fps: 25, first: [0, 24, 10, 0], drop: false, rawFirst: 36250 },
    { file: 'ltc-2997df.wav', fps: 29.97, first: [0, 0, 59, 20], drop: true, rawFirst: 1790 },
    { file: 'ltc-30.wav', fps: 30, first: [10, 0, 0, 0], drop: false, rawFirst: 1080000 },
  ] as const)('reads the labels of $file in order', async ({ file, fps, first, drop, rawFirst }) => {
    const rate = Math.round(fps);
    const { audio, decoder, records } = await running(fps);
    const played: { record: LtcRecord; played: number; at: number }[] = [];
    await audio.play(readWav(file), played);
    const found = frames(played);
    // One frame per buffer once calibrated: all but the first few buffers report one.
    expect(found.length).toBeGreaterThanOrEqual(Math.floor(RATE / BUFFER) - 3);
    const expected = labels([...first], rate, drop, 40);
    let last = -1;
    for (const record of found) {
      const index = expected.indexOf(record.tc);
      expect(index, record.tc).toBeGreaterThan(last);
      last = index;
      expect(record).toMatchObject({ fps: rate, drop, locked: true });
      expect(record.rawFrames).toBe(((record.h * 60 + record.m) * 60 + record.s) * rate + record.f);
    }
    // The drop-frame file crosses a minute: 00:01:00:00 and :01 do not exist there.
    if (drop) expect(found.map((r) => r.tc)).toContain('00:01:00:02');
    expect(found[0].rawFrames).toBeGreaterThan(rawFirst);
    expect(decoder.locked).toBe(true);
    expect(records).toEqual([]);
  });

  it('gives each frame the position of its buffer end', async () => {
    // At 25 fps and 48 kHz a frame is 1920 samples: the signal's own position after `played`
    // samples is 36250 + played / 1920 frames.
    const { audio } = await running(25);
    const played: { record: LtcRecord; played: number; at: number }[] = [];
    await audio.play(readWav('ltc-25.wav'), played);
    const found = played.filter((p) => p.record.locked && p.record.stop === undefined);
    expect(found.length).toBeGreaterThan(15);
    for (const { record, played: end } of found) {
      const frame = record as LtcFrameRecord;
      expect(Math.abs(frame.pos - (36250 + end / 1920))).toBeLessThan(3 / 1920);
      // Most buffers end well after the frame they report: the age is not rounded away.
      expect(frame.pos).toBeGreaterThan(frame.rawFrames + 1);
    }
  });

  it('reports one lost record once the signal has been silent for more than 400 ms', async () => {
    const { audio, records } = await running(25);
    const played: { record: LtcRecord; played: number; at: number }[] = [];
    await audio.play(readWav('ltc-25.wav'), played);
    const lastFrameAt = played[played.length - 1].at;
    await audio.play(new Float32Array(RATE), played);
    expect(played.filter((p) => !p.record.locked)).toEqual([]);
    expect(records.map((r) => r.record)).toEqual([{ locked: false, fps: 25 }]);
    const after = records[0].at - lastFrameAt;
    expect(after).toBeGreaterThan(400);
    expect(after).toBeLessThanOrEqual(400 + 150 + BUFFER_MS);
  });
});

// Hand-made frames for labels libltc will not write: biphase-mark at 24 samples a cell.
const CELL = 24;
const SYNC = [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1];

function frameBits(units: { f: number; s: number; m: number; h: number }, tens: { f: number; h: number }): number[] {
  const bits = new Array<number>(80).fill(0);
  const put = (at: number, count: number, value: number) => {
    for (let k = 0; k < count; k += 1) bits[at + k] = (value >> k) & 1;
  };
  put(0, 4, units.f);
  put(8, 2, tens.f);
  put(16, 4, units.s);
  put(32, 4, units.m);
  put(48, 4, units.h);
  put(56, 2, tens.h);
  SYNC.forEach((bit, k) => (bits[64 + k] = bit));
  return bits;
}

function biphase(frame: number[], count: number): Float32Array {
  const out: number[] = [];
  let level = 0.5;
  const hold = (n: number) => {
    for (let k = 0; k < n; k += 1) out.push(level);
    level = -level;
  };
  for (let i = 0; i < count; i += 1) for (const bit of frame) bit ? (hold(CELL / 2), hold(CELL / 2)) : hold(CELL);
  return Float32Array.from(out);
}

describe('BrowserLtcDecoder on hand-made frames', () => {
  const valid = () => frameBits({ f: 4, s: 3, m: 2, h: 1 }, { f: 1, h: 1 });
  it.each([
    { name: 'a valid label', bits: valid(), tc: '11:02:03:14' },
    { name: 'frame units of 10', bits: frameBits({ f: 10, s: 3, m: 2, h: 1 }, { f: 0, h: 0 }), tc: null },
    { name: 'hours 24', bits: frameBits({ f: 4, s: 3, m: 2, h: 4 }, { f: 0, h: 2 }), tc: null },
    {
      name: 'a sync word one bit off',
      bits: valid().map((bit, k) => (k === 70 ? 1 - bit : bit)),
      tc: null,
    },
  ])('$name', async ({ bits, tc }) => {
    const { audio, decoder } = await running(25);
    const played: { record: LtcRecord; played: number; at: number }[] = [];
    await audio.play(biphase(bits, 30), played);
    const found = frames(played).map((r) => r.tc);
    if (tc === null) {
      expect(found).toEqual([]);
      expect(decoder.locked).toBe(false);
    } else {
      expect(found.length).toBeGreaterThan(10);
      expect(new Set(found)).toEqual(new Set([tc]));
    }
  });
});

describe('BrowserLtcDecoder start and stop', () => {
  it('asks for the exact device with the voice processing off and tears everything down on stop', async () => {
    const audio = new FakeAudio();
    const asked: MediaStreamConstraints[] = [];
    const capture = audio.capture();
    audio.capture = () => ({ getUserMedia: (c) => (asked.push(c), capture!.getUserMedia(c)) });
    const decoder = new BrowserLtcDecoder(audio);
    const reply = await decoder.start(() => undefined, { deviceId: 'dev-7', deviceLabel: 'Desk', channel: 1, fps: 24.4 });
    expect(reply).toEqual({ device: 'Desk', channel: 1, channels: 1, sampleRate: RATE });
    expect(asked).toEqual([
      {
        audio: {
          channelCount: { ideal: 64 },
          echoCancellation: false,
          noiseSuppression: false,
          autoGainControl: false,
          deviceId: { exact: 'dev-7' },
        },
        video: false,
      },
    ]);
    expect(decoder.rate).toBe(24);
    decoder.stop();
    expect(audio.stoppedTracks).toBe(1);
    expect(audio.processor?.onaudioprocess).toBeNull();
    expect(decoder.running).toBe(false);
  });

  it('fails without a capture interface', async () => {
    const audio = new FakeAudio();
    audio.capture = () => null;
    await expect(new BrowserLtcDecoder(audio).start(() => undefined)).rejects.toBe('Audio input not available');
  });
});
