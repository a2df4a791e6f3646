// Songs in the page: inside the desktop application their bytes live in the back end's audio
// store and the document carries only a reference to them; the page plays them from blob URLs
// made from bytes fetched on demand. Without a back end the document carries data URLs.
// This module imports files (upload, duration and peaks) and turns references into URLs.

import { bridge as pageBridge, toBytes, type AudioBytes, type AudioData } from '../bridge';
import { getHost } from '../host';
import { audioRefId, audioRefsIn, isAudioRef, makeAudioRef } from '../document/audioRefs';
import { setBlobReleaser } from '../model/live';
import { t } from '../i18n';
import { isAudioFile, mimeForName, mimeOfFile } from './formats';

export { audioRefId, audioRefsIn, isAudioRef, makeAudioRef, isAudioFile, mimeForName, mimeOfFile };

export const PEAK_COLUMNS = 1600;
/** Below this size the page decodes a copy, so the caller's bytes stay usable. */
export const DECODE_COPY_LIMIT = 64 * 1024 * 1024;
export const DEFAULT_REVOKE_DELAY_MS = 2500;
/** Peak scanning gives the page thread back after this many samples. */
const SAMPLES_PER_SLICE = 4_000_000;

export interface ImportedAudio {
  /** Reference to the stored audio, or a data URL without a back end. */
  ref: string;
  mime: string;
  /** Blob URL of the file, for playing it at once. */
  url: string;
  /** Seconds, finite and above 0. */
  duration: number;
  /** 0..1 with three decimals, normally 1,600 of them. */
  peaks: number[];
  size: number;
}

export interface ResolvedAudio {
  urls: Record<string, string>;
  missing: string[];
}

/** The decoded audio as the page's audio graph gives it. */
export interface DecodedAudio {
  readonly length: number;
  readonly duration: number;
  readonly numberOfChannels: number;
  getChannelData(channel: number): Float32Array;
}

interface Decoder {
  decodeAudioData(
    data: ArrayBuffer,
    ok?: (buffer: DecodedAudio) => void,
    fail?: (error: unknown) => void,
  ): Promise<DecodedAudio> | void;
}

export interface AudioContexts {
  offline?: () => Decoder;
  realtime?: () => Decoder & { close(): Promise<unknown> | void };
}

export interface AudioBackend {
  whenReady(): Promise<boolean>;
  audioPut(bytes: AudioBytes, mime?: unknown): Promise<unknown>;
  audioGet(id: unknown): Promise<AudioData | null>;
  audioAnalyze(id: unknown, peaks?: unknown): Promise<unknown>;
}

export interface AudioStoreDeps {
  bridge: AudioBackend;
  /** Whether the desktop framework's page interface exists, asked when the bridge says no. */
  hasPageHost(): boolean;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  contexts(): AudioContexts;
}

/** A browser File, or any blob with a name. */
export type AudioFileLike = Blob & { readonly name: string };

function pageContexts(): AudioContexts {
  const scope = globalThis as unknown as Record<string, (new (...args: unknown[]) => never) | undefined>;
  const Offline = scope.OfflineAudioContext ?? scope.webkitOfflineAudioContext;
  const Realtime = scope.AudioContext ?? scope.webkitAudioContext;
  return {
    offline: Offline ? () => new Offline(1, 1, 11025) : undefined,
    realtime: Realtime ? () => new Realtime() : undefined,
  };
}

const pageDeps: AudioStoreDeps = {
  bridge: pageBridge,
  hasPageHost: () => getHost() !== null,
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  contexts: pageContexts,
};

const fail = (key: string): Error => new Error(t(key));

function validId(id: unknown): id is string {
  return typeof id === 'string' && id !== '';
}

/** "data:<mime>;base64,<bytes>", built in slices so large files do not overflow the call stack. */
export function dataUrlOf(bytes: Uint8Array, mime: string): string {
  const parts: string[] = [];
  const SLICE = 0x8000;
  for (let at = 0; at < bytes.length; at += SLICE) {
    parts.push(String.fromCharCode(...bytes.subarray(at, Math.min(at + SLICE, bytes.length))));
  }
  return `data:${mime};base64,${btoa(parts.join(''))}`;
}

const nextTurn = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Peaks of a decoded buffer: per column the largest absolute sample of its first two channels,
 * capped at 1 and rounded to three decimals. Columns past the end of a short buffer stay 0.
 */
export async function peaksOf(buffer: DecodedAudio, columns = PEAK_COLUMNS): Promise<number[]> {
  const peaks = new Array<number>(columns).fill(0);
  const channels: Float32Array[] = [];
  for (let c = 0; c < Math.min(2, buffer.numberOfChannels); c += 1) channels.push(buffer.getChannelData(c));
  const length = buffer.length;
  const bucket = Math.max(1, Math.floor(length / columns));
  let sinceYield = 0;
  for (let i = 0; i < columns; i += 1) {
    const from = i * bucket;
    if (from >= length) break;
    const to = Math.min(length, from + bucket);
    let peak = 0;
    for (const data of channels) {
      for (let s = from; s < to; s += 1) {
        const v = Math.abs(data[s]);
        if (v > peak) peak = v;
      }
    }
    peaks[i] = Math.round(Math.min(1, peak) * 1000) / 1000;
    sinceYield += (to - from) * channels.length;
    if (sinceYield >= SAMPLES_PER_SLICE) {
      sinceYield = 0;
      await nextTurn();
    }
  }
  return peaks;
}

/** Decodes with either form of the decoder (callbacks or promise); settles once. */
function decodeWith(decoder: Decoder, data: ArrayBuffer): Promise<DecodedAudio> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const ok = (buffer: DecodedAudio): void => {
      if (settled) return;
      settled = true;
      resolve(buffer);
    };
    const no = (error: unknown): void => {
      if (settled) return;
      settled = true;
      reject(error ?? fail('engine.decodeFailed'));
    };
    try {
      const pending = decoder.decodeAudioData(data, ok, no);
      if (pending && typeof pending.then === 'function') pending.then(ok, no);
    } catch (error) {
      no(error);
    }
  });
}

export function createAudioStore(deps: AudioStoreDeps) {
  // Blob URLs made for stored audio, by audio id; lives as long as the page.
  const blobUrls = new Map<string, string>();

  async function backEndPresent(): Promise<boolean> {
    try {
      if (await deps.bridge.whenReady()) return true;
    } catch {
      // asked below
    }
    return deps.hasPageHost();
  }

  async function upload(bytes: Uint8Array, mime: string): Promise<string> {
    const id = await deps.bridge.audioPut(bytes, mime);
    if (!validId(id)) throw fail('engine.audioStoreUnavailable');
    return id;
  }

  async function readBytes(file: AudioFileLike): Promise<Uint8Array> {
    try {
      return new Uint8Array(await file.arrayBuffer());
    } catch {
      throw fail('engine.readFailed');
    }
  }

  /** Duration and peaks decoded in the page, for files the back end cannot analyse. */
  async function decodeInPage(bytes: ArrayBuffer): Promise<{ duration: number; peaks: number[] }> {
    const contexts = deps.contexts();
    let decoded: DecodedAudio | null = null;
    if (contexts.offline) {
      const input = bytes.byteLength < DECODE_COPY_LIMIT ? bytes.slice(0) : bytes;
      try {
        decoded = await decodeWith(contexts.offline(), input);
      } catch (error) {
        // Decoding detaches what it was given; with the only copy gone there is nothing to retry.
        if (bytes.byteLength === 0) throw error;
      }
    }
    if (!decoded) {
      if (!contexts.realtime) throw fail('engine.decodeFailed');
      const context = contexts.realtime();
      try {
        decoded = await decodeWith(context, bytes);
      } finally {
        try {
          await context.close();
        } catch {
          // closing is only tidying up
        }
      }
    }
    return { duration: decoded.duration, peaks: await peaksOf(decoded) };
  }

  async function storeAudioFile(file: AudioFileLike): Promise<{ ref: string; mime: string }> {
    const mime = mimeOfFile(file);
    const bytes = await readBytes(file);
    if (await backEndPresent()) return { ref: makeAudioRef(await upload(bytes, mime)), mime };
    return { ref: dataUrlOf(bytes, mime), mime };
  }

  async function importAudioFile(file: AudioFileLike): Promise<ImportedAudio> {
    const mime = mimeOfFile(file);
    const bytes = await readBytes(file);
    let ref: string;
    type Analysis = { duration?: unknown; peaks?: unknown };
    let analysis: Analysis | null = null;
    if (await backEndPresent()) {
      const id = await upload(bytes, mime);
      ref = makeAudioRef(id);
      try {
        const reply = await deps.bridge.audioAnalyze(id, PEAK_COLUMNS);
        analysis = reply && typeof reply === 'object' ? (reply as Analysis) : null;
      } catch {
        analysis = null;
      }
    } else {
      ref = dataUrlOf(bytes, mime);
    }
    if (!analysis || !(Number(analysis.duration) > 0)) {
      const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
      analysis = await decodeInPage(own ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer);
    }
    const duration = Number(analysis.duration);
    if (!Number.isFinite(duration) || duration <= 0) throw fail('engine.cannotReadDuration');
    return {
      ref,
      mime,
      url: deps.createObjectURL(file),
      duration,
      peaks: Array.isArray(analysis.peaks) ? (analysis.peaks as number[]) : [],
      size: file.size,
    };
  }

  /** Playable URLs for every reference of the document; ids without bytes come back as missing. */
  async function resolveAudioUrls(document: unknown): Promise<ResolvedAudio> {
    const urls = Object.create(null) as Record<string, string>;
    const missing: string[] = [];
    for (const id of audioRefsIn(document)) {
      const cached = blobUrls.get(id);
      if (cached !== undefined) {
        urls[id] = cached;
        continue;
      }
      try {
        const data = await deps.bridge.audioGet(id);
        const bytes = data ? toBytes(data.bytes) : null;
        if (!bytes) {
          missing.push(id);
          continue;
        }
        const type = typeof data?.mime === 'string' && data.mime !== '' ? data.mime : 'audio/mpeg';
        const url = deps.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
        blobUrls.set(id, url);
        urls[id] = url;
      } catch {
        missing.push(id);
      }
    }
    return { urls, missing };
  }

  /**
   * Forgets the URLs at once (a later resolve makes fresh ones) and revokes them after the
   * delay, so a player still holding one can finish switching.
   */
  function revokeBlobUrls(urls: readonly string[] | null | undefined, delayMs = DEFAULT_REVOKE_DELAY_MS): void {
    if (!urls || urls.length === 0) return;
    const dropped = new Set(urls);
    for (const [id, url] of blobUrls) if (dropped.has(url)) blobUrls.delete(id);
    setTimeout(() => {
      for (const url of dropped) {
        try {
          deps.revokeObjectURL(url);
        } catch {
          // already gone
        }
      }
    }, delayMs);
  }

  return {
    isAudioRef,
    audioRefId,
    makeAudioRef,
    audioRefsIn,
    isAudioFile,
    mimeForName,
    storeAudioFile,
    importAudioFile,
    resolveAudioUrls,
    revokeBlobUrls,
    decodeInPage,
    /** The cached URL of an id (for tests and the debug handle). */
    cachedUrl: (id: string): string | undefined => blobUrls.get(id),
  };
}

export type AudioStore = ReturnType<typeof createAudioStore>;

export const audioStore: AudioStore = createAudioStore(pageDeps);

export const storeAudioFile = audioStore.storeAudioFile;
export const importAudioFile = audioStore.importAudioFile;
export const resolveAudioUrls = audioStore.resolveAudioUrls;
export const revokeBlobUrls = audioStore.revokeBlobUrls;

// The project store drops songs on every load and delete; their URLs leave the cache at once,
// so a song loaded again right after gets a fresh URL rather than one about to be revoked.
setBlobReleaser((urls) => audioStore.revokeBlobUrls(urls));
