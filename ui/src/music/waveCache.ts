// The songs' waveform overviews and detail reads. An overview holds 200 columns per second and is
// made once per song for the page's life: by the back end when it can read the file (WAV, AIFF),
// else by decoding the bytes in the page. Callers asking while a fetch runs share it; a fetch that
// gives nothing is forgotten, so the next caller tries again.
import { bridge, toBytes, type AudioData } from '../bridge';
import { audioRefId, type DecodedAudio } from '../audio';
import type { Song } from '../model/types';

/** A song's overview: `rate` columns per second, `n` columns, 3 bytes per column (min, max, rms). */
export interface WaveOverview {
  rate: number;
  n: number;
  data: Uint8Array;
}

export const WAVE_RATE = 200;
/** Page-side decoding gives the page thread back after this many columns. */
const COLUMNS_PER_SLICE = 20000;

/** The song fields the cache reads. */
export type WaveSong = Pick<Song, 'id' | 'duration' | 'dataUrl'> & { url?: string | null };

export interface WaveDeps {
  audioWave(id: string, t0: number, t1: number, cols: number): Promise<Uint8Array | null>;
  audioGet(id: string): Promise<AudioData | null>;
  /** The bytes behind a data URL or blob URL. */
  fetchBytes(url: string): Promise<ArrayBuffer>;
  /** Decodes with an offline audio context (1 channel, length 1, 11025 Hz). */
  decode(bytes: ArrayBuffer): Promise<DecodedAudio>;
  nextTurn(): Promise<void>;
}

/** The cache key: the audio reference's id, else the entry's own id. */
export function waveKey(song: WaveSong): string | null {
  return audioRefId(song.dataUrl) ?? (song.id || null);
}

/** −1..1 as a signed byte; decoded floats may overshoot, which must not wrap around. */
const signedByte = (v: number): number => Math.round(Math.min(1, Math.max(-1, v)) * 127) & 0xff;

/**
 * Columns of a decoded song at `rate` per second: the first two channels mixed to their average,
 * per column the lowest (at least −1) and highest (at most 1) sample and the rms (at most 1), as
 * two signed bytes and one unsigned byte.
 */
export async function waveColumnsOf(
  buffer: DecodedAudio,
  sampleRate: number,
  nextTurn: () => Promise<void> = async () => undefined,
  rate = WAVE_RATE,
): Promise<WaveOverview> {
  const channels: Float32Array[] = [];
  for (let c = 0; c < Math.min(2, buffer.numberOfChannels); c += 1) channels.push(buffer.getChannelData(c));
  const length = buffer.length;
  const step = sampleRate / rate;
  const n = Math.max(1, Math.ceil(length / step));
  const data = new Uint8Array(n * 3);
  const share = channels.length > 0 ? 1 / channels.length : 0;
  for (let i = 0; i < n; i += 1) {
    const from = Math.floor(i * step);
    const to = Math.min(length, Math.floor((i + 1) * step));
    let lo = Infinity;
    let hi = -Infinity;
    let sum = 0;
    for (let s = from; s < to; s += 1) {
      let v = 0;
      for (const channel of channels) v += channel[s];
      v *= share;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
      sum += v * v;
    }
    const count = to - from;
    if (count <= 0) {
      lo = 0;
      hi = 0;
    }
    const rms = count > 0 ? Math.sqrt(sum / count) : 0;
    data[i * 3] = signedByte(lo);
    data[i * 3 + 1] = signedByte(hi);
    data[i * 3 + 2] = Math.round(Math.min(rms, 1) * 255);
    if ((i + 1) % COLUMNS_PER_SLICE === 0) await nextTurn();
  }
  return { rate, n, data };
}

export function createWaveCache(deps: WaveDeps) {
  const done = new Map<string, WaveOverview>();
  const pending = new Map<string, Promise<WaveOverview | null>>();

  async function songBytes(song: WaveSong): Promise<ArrayBuffer | null> {
    const id = audioRefId(song.dataUrl);
    if (id !== null) {
      const data = await deps.audioGet(id);
      const bytes = data ? toBytes(data.bytes) : null;
      return bytes ? (bytes.slice().buffer as ArrayBuffer) : null;
    }
    const url = song.dataUrl || song.url;
    return url ? deps.fetchBytes(url) : null;
  }

  /** The overview decoded in the page, for songs the back end cannot read. */
  async function decodeWaveColumns(song: WaveSong): Promise<WaveOverview | null> {
    const bytes = await songBytes(song);
    if (!bytes || bytes.byteLength === 0) return null;
    const decoded = await deps.decode(bytes);
    const sampleRate = (decoded as DecodedAudio & { sampleRate?: number }).sampleRate;
    const rate = sampleRate && sampleRate > 0 ? sampleRate : decoded.length / decoded.duration;
    if (!(rate > 0)) return null;
    return waveColumnsOf(decoded, rate, deps.nextTurn);
  }

  async function fetchOverview(song: WaveSong): Promise<WaveOverview | null> {
    const columns = Math.max(1, Math.round(song.duration * WAVE_RATE));
    const id = audioRefId(song.dataUrl);
    if (id !== null) {
      let bytes: Uint8Array | null = null;
      try {
        bytes = await deps.audioWave(id, 0, columns / WAVE_RATE, columns);
      } catch {
        bytes = null;
      }
      if (bytes && bytes.length >= 3) {
        const n = Math.floor(bytes.length / 3);
        return { rate: WAVE_RATE, n, data: bytes.subarray(0, n * 3) };
      }
    }
    return decodeWaveColumns(song);
  }

  function waveOverview(song: WaveSong): Promise<WaveOverview | null> {
    const key = waveKey(song);
    if (key === null || !(song.duration > 0)) return Promise.resolve(null);
    const cached = done.get(key);
    if (cached) return Promise.resolve(cached);
    const running = pending.get(key);
    if (running) return running;
    const request = fetchOverview(song).then(
      (overview) => {
        pending.delete(key);
        if (overview) done.set(key, overview);
        return overview;
      },
      () => {
        pending.delete(key);
        return null;
      },
    );
    pending.set(key, request);
    return request;
  }

  function cachedWaveOverview(song: WaveSong): WaveOverview | null {
    const key = waveKey(song);
    return key === null ? null : (done.get(key) ?? null);
  }

  async function waveDetail(song: WaveSong, t0: number, t1: number, columns: number): Promise<Uint8Array | null> {
    const id = audioRefId(song.dataUrl);
    if (id === null) return null;
    try {
      return await deps.audioWave(id, t0, t1, columns);
    } catch {
      return null;
    }
  }

  return { waveOverview, cachedWaveOverview, waveDetail, decodeWaveColumns };
}

export type WaveCache = ReturnType<typeof createWaveCache>;

function offlineDecode(bytes: ArrayBuffer): Promise<DecodedAudio> {
  const scope = globalThis as unknown as Record<string, (new (...args: unknown[]) => BaseAudioContext) | undefined>;
  const Offline = scope.OfflineAudioContext ?? scope.webkitOfflineAudioContext;
  if (!Offline) return Promise.reject(new Error('no audio decoder'));
  return new Offline(1, 1, 11025).decodeAudioData(bytes);
}

const pageCache = createWaveCache({
  audioWave: async (id, t0, t1, cols) => bridge.audioWave(id, t0, t1, cols),
  audioGet: (id) => bridge.audioGet(id),
  fetchBytes: async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${response.status}`);
    return response.arrayBuffer();
  },
  decode: offlineDecode,
  nextTurn: () => new Promise((resolve) => setTimeout(resolve, 0)),
});

export const waveOverview = (song: WaveSong): Promise<WaveOverview | null> => pageCache.waveOverview(song);
export const cachedWaveOverview = (song: WaveSong): WaveOverview | null => pageCache.cachedWaveOverview(song);
export const waveDetail = (song: WaveSong, t0: number, t1: number, columns: number): Promise<Uint8Array | null> =>
  pageCache.waveDetail(song, t0, t1, columns);
export const decodeWaveColumns = (song: WaveSong): Promise<WaveOverview | null> => pageCache.decodeWaveColumns(song);
