// The page-side end of the back end's LTC reader: starts and stops it, and turns its four
// events into calls of one timecode callback plus the status and cue-report callbacks.
//
// Every start of the back end's reader gets a session number higher than any before, and
// every event carries its session. Once the reply names the running session, events of any
// other are dropped. Before the reply only the session number says which run an event comes
// from: events of a session at or below the last one this page stopped are dropped, so a late
// frame of a run just stopped cannot move the show while the next start is still waiting.

import { errorText, type Bridge } from '../bridge';
import type { Unlisten } from '../host';
import {
  CANCELLED,
  wholeRate,
  type LtcCallback,
  type LtcRecord,
  type LtcReader,
  type LtcStartOptions,
  type LtcStatusPayload,
  type NativeStartReply,
} from './types';

/** The bridge methods the reader uses. */
export type LtcBridge = Pick<
  Bridge,
  'ltcStartRead' | 'ltcStop' | 'onLtcCues' | 'onLtcFrame' | 'onLtcStop' | 'onLtcStatus'
>;

const DEFAULT_CHANNEL = 'Input channel 1';

const two = (n: number): string => String(n).padStart(2, '0');

const whole = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
};

type Payload = Record<string, unknown>;

function sessionOf(payload: Payload): number | null {
  return typeof payload.session === 'number' && Number.isFinite(payload.session) ? payload.session : null;
}

/** The frame record of an "ltc-frame" payload. */
export function frameRecord(payload: Payload, rate: number): LtcRecord {
  const h = whole(payload.h);
  const m = whole(payload.m);
  const s = whole(payload.s);
  const f = whole(payload.f);
  const drop = payload.drop === true;
  const raw = Number(payload.frames);
  const rawFrames = payload.frames === undefined || payload.frames === null || Number.isNaN(raw) ? 0 : raw;
  const measured = Number(payload.measuredFps);
  return {
    tc: `${two(h)}:${two(m)}:${two(s)}${drop ? ';' : ':'}${two(f)}`,
    h,
    m,
    s,
    f,
    rawFrames,
    pos: typeof payload.pos === 'number' ? payload.pos : rawFrames + 1,
    fps: rate,
    drop,
    measuredFps: Number.isFinite(measured) ? measured : 0,
    jump: payload.jump === true,
    resume: payload.resume === true,
    held: payload.held === true,
    locked: true,
  };
}

export class NativeLtcReader implements LtcReader<NativeStartReply> {
  private gen = 0;
  private unlisten: Unlisten[] = [];
  private session: number | null = null;
  /** The highest session this page knows to be over; 0 before the first stop. */
  private lastStopped = 0;
  info: NativeStartReply | null = null;
  running = false;

  constructor(private readonly bridge: LtcBridge) {}

  private retire(session: number | null): void {
    if (session !== null && session > this.lastStopped) this.lastStopped = session;
  }

  async start(onTimecode: LtcCallback, options: LtcStartOptions = {}): Promise<NativeStartReply> {
    this.stop();
    const gen = ++this.gen;
    const rate = wholeRate(options.fps);
    let frameSeen = false;

    // Whether an event belongs to this start's run.
    const current = (raw: unknown): Payload | null => {
      if (gen !== this.gen || raw === null || typeof raw !== 'object') return null;
      const payload = raw as Payload;
      if (Object.keys(payload).length === 0) return null;
      const session = sessionOf(payload);
      if (this.session !== null && session !== this.session) return null;
      if (session !== null && session <= this.lastStopped) return null;
      return payload;
    };

    const handlers: Array<[keyof LtcBridge & `on${string}`, (raw: unknown) => void]> = [
      [
        'onLtcCues',
        (raw) => {
          const payload = current(raw);
          if (!payload) return;
          try {
            options.onCues?.(payload);
          } catch {
            // The caller's failure must not stop the reports that follow.
          }
        },
      ],
      [
        'onLtcFrame',
        (raw) => {
          const payload = current(raw);
          if (!payload) return;
          frameSeen = true;
          onTimecode(frameRecord(payload, rate));
        },
      ],
      [
        'onLtcStop',
        (raw) => {
          const payload = current(raw);
          if (!payload) return;
          if (typeof payload.pos === 'number' && Number.isFinite(payload.pos))
            onTimecode({ stop: true, pos: payload.pos, fps: rate, locked: true });
        },
      ],
      [
        'onLtcStatus',
        (raw) => {
          const payload = current(raw);
          if (!payload) return;
          try {
            options.onStatus?.(payload as LtcStatusPayload);
          } catch {
            // As above.
          }
          // One lost record per run of frames, however many unlocked statuses follow.
          if (!payload.locked && frameSeen) {
            frameSeen = false;
            const level = Number(payload.level);
            onTimecode({ locked: false, fps: rate, level: Number.isFinite(level) ? level : 0 });
          }
        },
      ],
    ];

    const subscribed: Unlisten[] = [];
    try {
      for (const [method, handler] of handlers) subscribed.push(await this.bridge[method](handler));
    } catch (error) {
      for (const off of subscribed) quietly(off);
      throw errorText(error);
    }
    if (gen !== this.gen) {
      for (const off of subscribed) quietly(off);
      throw CANCELLED;
    }
    this.unlisten = subscribed;

    let reply: NativeStartReply | null;
    try {
      reply = (await this.bridge.ltcStartRead({
        audio_output: '',
        audio_input: options.deviceLabel ?? '',
        channel: options.channelLabel || DEFAULT_CHANNEL,
        frames: rate,
        multitrack_enable: true,
        osc_input_port: 0,
        osc_output_port: 0,
        osc_output_ip: '',
      })) as NativeStartReply | null;
    } catch (error) {
      if (gen === this.gen) this.stop();
      throw errorText(error);
    }
    const session = reply && typeof reply.session === 'number' ? reply.session : null;
    if (gen !== this.gen) {
      // Stopped while the back end was opening the input: that run is over too.
      this.retire(session);
      void this.bridge.ltcStop().catch(() => undefined);
      throw CANCELLED;
    }
    // Sessions rise with every start: any lower one belongs to a run that has ended.
    if (session !== null) this.retire(session - 1);
    this.session = session;
    this.info = reply ?? {};
    this.running = true;
    return this.info;
  }

  stop(): void {
    this.gen += 1;
    this.running = false;
    this.retire(this.session);
    this.session = null;
    this.info = null;
    const handles = this.unlisten;
    this.unlisten = [];
    for (const off of handles) quietly(off);
    void this.bridge.ltcStop().catch(() => undefined);
  }
}

function quietly(fn: () => unknown): void {
  try {
    fn();
  } catch {
    // Teardown goes on whatever one step does.
  }
}
