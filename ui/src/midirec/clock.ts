// One time source for every timer of MIDI REC, handed to the session when it is made. Tests give
// it a scripted one (or run the default under fake timers), so that whole press-and-release
// timelines run without sleeping.

export type TimerHandle = ReturnType<typeof setTimeout>;

export interface RecClock {
  /** Page monotonic milliseconds. */
  now(): number;
  /** Wall-clock milliseconds (press ids grow at least with it). */
  wall(): number;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle | null | undefined): void;
  setInterval(fn: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle | null | undefined): void;
}

// The globals are looked up at call time so that fake timers installed after import still apply.
export const pageClock: RecClock = {
  now: () => globalThis.performance.now(),
  wall: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => {
    if (h != null) globalThis.clearTimeout(h);
  },
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (h) => {
    if (h != null) globalThis.clearInterval(h);
  },
};

/**
 * Page time of back-end time stamps for one session. Each stamp is mapped by the smallest
 * (page time − back-end time) seen so far: the least delayed event gives the best estimate of
 * how the back end's clock sits against the page's, so transport delay never pushes an event
 * later than it happened; never later than now. A missing or non-finite stamp reads as now.
 */
export function createStampMap(clock: Pick<RecClock, 'now'>) {
  let minDiff = Number.POSITIVE_INFINITY;

  function mapBackendMs(tMs: unknown, now: number = clock.now()): number {
    if (typeof tMs !== 'number' || !Number.isFinite(tMs)) return now;
    const diff = now - tMs;
    if (diff < minDiff) minDiff = diff;
    return Math.min(now, tMs + minDiff);
  }

  /** Forget the learned offset (the back end restarted). */
  function resetBackendOffset(): void {
    minDiff = Number.POSITIVE_INFINITY;
  }

  return { mapBackendMs, resetBackendOffset };
}
