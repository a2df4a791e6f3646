// The mini window's view of the show, fed by polling `mini_state`. The back end answers with
// the clock every time and with the mini state (`app`) only when its sequence number moved
// past the one we send, so a poll at frame rate stays small.

export interface MiniClock {
  /** Position in frames: `pos` when it is a finite number, else `frame`, else 0. */
  position: number;
  /** 25 when the reply names none. */
  fps: number;
  running: boolean;
  src: string | null;
  /** The folder offset (frames) the clock carries while LTC is read, else null. */
  off: number | null;
  /** The folder the clock plays while LTC is read, else null. */
  folder: string | null;
}

export type MiniState = Record<string, unknown>;

export interface MiniView {
  /** The sequence number of `app`, sent with the next poll. */
  seq: number;
  /** The last mini state received; null until the first one arrives. */
  app: MiniState | null;
  clock: MiniClock | null;
}

export const EMPTY_VIEW: MiniView = { seq: 0, app: null, clock: null };

const DEFAULT_FPS = 25;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function readClock(raw: unknown): MiniClock | null {
  if (!isObject(raw)) return null;
  return {
    position: finite(raw.pos) ? raw.pos : finite(raw.frame) ? raw.frame : 0,
    fps: finite(raw.fps) && raw.fps > 0 ? raw.fps : DEFAULT_FPS,
    running: raw.running === true,
    src: typeof raw.src === 'string' ? raw.src : null,
    off: finite(raw.off) ? raw.off : null,
    folder: typeof raw.folder === 'string' && raw.folder !== '' ? raw.folder : null,
  };
}

/**
 * The view after one reply. The reply is the JSON text the back end sends (an already parsed
 * object is taken as is). A reply with an `app` object replaces the state and its sequence
 * number; without one the old state and number stay, and only the clock moves.
 * Throws on a reply that is not a JSON object.
 */
export function adoptReply(previous: MiniView, reply: unknown): MiniView {
  const parsed: unknown = typeof reply === 'string' ? JSON.parse(reply) : reply;
  if (!isObject(parsed)) throw new Error('mini_state reply is not an object');
  const clock = readClock(parsed.clock) ?? previous.clock;
  if (!isObject(parsed.app)) return { ...previous, clock };
  const seq = parsed.seq;
  const valid = typeof seq === 'number' && Number.isSafeInteger(seq) && seq >= 0;
  return { seq: valid ? seq : previous.seq, app: parsed.app, clock };
}

// A poll starts from the animation-frame loop once FRAME_GAP_MS passed since the previous one
// began; a timer keeps polling going when frames stop (a hidden window) once STALL_GAP_MS
// passed. Never more than one request in flight.
export const FRAME_GAP_MS = 12;
export const STALL_GAP_MS = 240;
export const STALL_TIMER_MS = 250;

export type PollTrigger = 'frame' | 'timer';

export function pollDue(trigger: PollTrigger, now: number, lastStart: number, inFlight: boolean): boolean {
  if (inFlight) return false;
  const gap = now - lastStart;
  return trigger === 'frame' ? gap >= FRAME_GAP_MS : gap > STALL_GAP_MS;
}

export interface PollerEnv {
  now(): number;
  /** Schedules `callback` for the next animation frame. */
  onFrame(callback: () => void): void;
  /** Calls `callback` every `ms`; returns a function that stops it. */
  every(ms: number, callback: () => void): () => void;
  /** Sends `mini_state` {seq}. */
  fetch(seq: number): Promise<unknown>;
  /** Called after every poll: the view, and whether the request succeeded. */
  update(view: MiniView, connected: boolean): void;
}

/** `from`: the view the page holds already (a state handed over with its show). */
export function startMiniPoller(env: PollerEnv, from: MiniView = EMPTY_VIEW): { stop(): void } {
  let view = from;
  let lastStart = Number.NEGATIVE_INFINITY;
  let inFlight = false;
  let stopped = false;

  const poll = (trigger: PollTrigger) => {
    const now = env.now();
    if (stopped || !pollDue(trigger, now, lastStart, inFlight)) return;
    inFlight = true;
    lastStart = now;
    let request: Promise<unknown>;
    try {
      request = env.fetch(view.seq);
    } catch (error) {
      request = Promise.reject(error);
    }
    request
      .then(
        (reply) => {
          view = adoptReply(view, reply);
          return true;
        },
        () => false,
      )
      .catch(() => false)
      .then((connected) => {
        inFlight = false;
        if (!stopped) env.update(view, connected);
      });
  };

  const frame = () => {
    if (stopped) return;
    poll('frame');
    env.onFrame(frame);
  };
  env.onFrame(frame);
  const stopTimer = env.every(STALL_TIMER_MS, () => poll('timer'));

  return {
    stop() {
      stopped = true;
      stopTimer();
    },
  };
}
