// The picker's time: the page's monotonic clock in milliseconds and its timers, replaceable so
// tests can step them.

export interface PickerClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageClock: PickerClock = {
  now: () => globalThis.performance.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

let clock: PickerClock = pageClock;

export function pickerClock(): PickerClock {
  return clock;
}

/** The time the picker stamps its state with (oscPickerOpenedAt, the seen entries). */
export function pickerNow(): number {
  return clock.now();
}

export function setPickerClock(next: PickerClock | null): void {
  clock = next ?? pageClock;
}
