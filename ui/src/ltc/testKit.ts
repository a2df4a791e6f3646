// Shared set-up for the LTC tests: the bridge's LTC side with events the test emits and
// ltc_start_read replies the test gives, and a stepped page clock for the drive's loops.

import type { Unlisten } from '../host';
import type { DriveTimers } from './types';
import type { LtcBridge } from './nativeReader';

type Handler = (payload: unknown) => void;

export interface PendingStart {
  cfg: unknown;
  resolve(reply: unknown): void;
  reject(error: unknown): void;
}

export class FakeLtcBridge implements LtcBridge {
  private readonly handlers = new Map<string, Set<Handler>>();
  readonly starts: PendingStart[] = [];
  stops = 0;

  private subscribe =
    (event: string) =>
    async (handler: Handler): Promise<Unlisten> => {
      const set = this.handlers.get(event) ?? new Set<Handler>();
      set.add(handler);
      this.handlers.set(event, set);
      return () => void set.delete(handler);
    };

  onLtcCues = this.subscribe('ltc-cues');
  onLtcFrame = this.subscribe('ltc-frame');
  onLtcStop = this.subscribe('ltc-stop');
  onLtcStatus = this.subscribe('ltc-status');

  ltcStartRead = (cfg: unknown): Promise<unknown> =>
    new Promise((resolve, reject) => this.starts.push({ cfg, resolve, reject }));

  ltcStop = async (): Promise<unknown> => {
    this.stops += 1;
    return null;
  };

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  }

  listening(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }
}

/** An "ltc-frame" payload of label count `frames` at a whole rate. */
export function framePayload(session: number, frames: number, rate = 25, extra: Record<string, unknown> = {}) {
  const seconds = Math.floor(frames / rate);
  return {
    session,
    h: Math.floor(seconds / 3600),
    m: Math.floor(seconds / 60) % 60,
    s: seconds % 60,
    f: frames % rate,
    drop: false,
    frames,
    pos: frames + 0.5,
    measuredFps: rate,
    jump: false,
    resume: false,
    held: false,
    ...extra,
  };
}

/** Lets every promise chain that is ready run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

/** The page clock, animation frames (every 16 ms) and intervals, moved by the test. */
export class ManualTimers implements DriveTimers {
  time = 0;
  private nextHandle = 1;
  private readonly frames = new Map<number, { at: number; callback: () => void }>();
  private readonly intervals = new Map<number, { every: number; next: number; callback: () => void }>();

  now(): number {
    return this.time;
  }

  frame(callback: () => void): unknown {
    const handle = this.nextHandle++;
    this.frames.set(handle, { at: this.time + 16, callback });
    return handle;
  }

  cancelFrame(handle: unknown): void {
    this.frames.delete(handle as number);
  }

  every(ms: number, callback: () => void): unknown {
    const handle = this.nextHandle++;
    this.intervals.set(handle, { every: ms, next: this.time + ms, callback });
    return handle;
  }

  cancelEvery(handle: unknown): void {
    this.intervals.delete(handle as number);
  }

  /** Moves the clock by `ms`, one millisecond at a time, running what comes due. */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    while (this.time < end) {
      this.time += 1;
      let ran = false;
      for (const [handle, frame] of [...this.frames]) {
        if (frame.at > this.time) continue;
        this.frames.delete(handle);
        frame.callback();
        ran = true;
      }
      for (const [handle, interval] of [...this.intervals]) {
        if (interval.next > this.time || !this.intervals.has(handle)) continue;
        interval.next += interval.every;
        interval.callback();
        ran = true;
      }
      if (ran) await settle();
    }
  }
}
