// What an LTC reader hands its caller: one record per decoded frame, a stop notice when the
// timecode stops, a lost notice when the signal goes, and the result of a start.

/** A decoded frame. */
export interface LtcFrameRecord {
  /** HH:MM:SS:FF, with ";" before the frames for a drop-frame label. */
  tc: string;
  h: number;
  m: number;
  s: number;
  f: number;
  /** The label as a frame count at the whole frame rate. */
  rawFrames: number;
  /** Position in frames (fractional). */
  pos: number;
  /** The whole frame rate the reader was started with. */
  fps: number;
  drop: boolean;
  measuredFps?: number;
  /** The back end's reader always says whether the position jumped, resumed or holds. */
  jump?: boolean;
  resume?: boolean;
  held?: boolean;
  locked: true;
  stop?: undefined;
}

/** The timecode stopped at `pos`; frames may follow when it runs again. */
export interface LtcStopRecord {
  stop: true;
  pos: number;
  fps: number;
  locked: true;
}

/** The signal is gone. */
export interface LtcLostRecord {
  locked: false;
  fps: number;
  /** Input level 0..1 (the back end's reader only). */
  level?: number;
  stop?: undefined;
}

export type LtcRecord = LtcFrameRecord | LtcStopRecord | LtcLostRecord;

export type LtcCallback = (record: LtcRecord) => void;

/** The back end's "ltc-status" payload. */
export interface LtcStatusPayload {
  session?: number;
  locked?: boolean;
  level?: number;
  measuredFps?: number;
  error?: string | null;
  /** The input read now; null while nothing is read. */
  device?: string | null;
  /** The input asked for. */
  requestedDevice?: string;
  /** The input asked for is not there; `device` is read until it is back. */
  fallbackToDefault?: boolean;
  /** Nothing is read because the only other input is the songs' own output. */
  ownOutput?: boolean;
}

export interface LtcStartOptions {
  /** Name of the audio input (empty: the default input). */
  deviceLabel?: string;
  /** Channel text for the back end, default "Input channel 1". */
  channelLabel?: string;
  /** Capture device id of the web view (page decoder). */
  deviceId?: string;
  /** 1-based channel (page decoder). */
  channel?: number;
  /** Project frame rate; whole, at least 1, 30 when absent. */
  fps?: number;
  /** Every "ltc-status" of the running session. */
  onStatus?: (status: LtcStatusPayload) => void;
  /** Every "ltc-cues" of the running session. */
  onCues?: (report: unknown) => void;
}

/** The back end's reply to ltc_start_read. */
export interface NativeStartReply {
  session?: number;
  device?: string;
  requestedDevice?: string;
  fallbackToDefault?: boolean;
  channels?: number;
  channel?: number;
  sampleRate?: number;
}

/** What a page-side decoder reports when it starts. */
export interface PageStartReply {
  device?: string;
  channel?: number;
  channels?: number;
  sampleRate?: number;
}

export type LtcStartResult =
  | ({ source: 'native'; nativeError?: undefined } & NativeStartReply)
  | ({ source: 'web'; nativeError: string | null; fallbackToDefault?: undefined } & PageStartReply);

export interface LtcReader<R> {
  /** Stops a previous run first. */
  start(onTimecode: LtcCallback, options?: LtcStartOptions): Promise<R>;
  stop(): void;
}

/** The error of a start that a stop or a newer start overtook. */
export const CANCELLED = 'cancelled';

/** The whole frame rate of a reader: at least 1, 30 when missing or not a number. */
export function wholeRate(fps: unknown): number {
  if (typeof fps !== 'number' || !Number.isFinite(fps)) return 30;
  return Math.max(1, Math.round(fps));
}

/** What the LTC drive needs of a source: the back end's reader or the page's decoder. */
export interface LtcSourceLike {
  start(onTimecode: LtcCallback, options: LtcStartOptions): Promise<LtcStartResult>;
  stop(): void;
}

/** The page's clock and timers, replaceable in tests. */
export interface DriveTimers {
  now(): number;
  /** Calls back on the next animation frame. */
  frame(callback: () => void): unknown;
  cancelFrame(handle: unknown): void;
  every(ms: number, callback: () => void): unknown;
  cancelEvery(handle: unknown): void;
}
