// What the open picker has heard: one entry per address, and the addresses that were already
// moving when it opened. Opening the picker while Resolume streams a fader in motion must not
// list that fader, so everything heard in the first second is set aside for as long as the
// picker stays open. The store gets a copy at most every 160 ms, since Resolume can report a
// dragged control at the rate of its frames.

import { oscAddressSpec } from '../catalogue';
import { emptyMap } from '../model/maps';
import type { OscSeenEntry } from '../model/types';
import { firstNumber, pickerHears } from './addresses';
import type { PickerClock } from './clock';

export const BACKGROUND_MS = 1000;
export const PUBLISH_MS = 160;

export class SeenRecorder {
  private readonly seen = new Map<string, OscSeenEntry>();
  private readonly background = new Set<string>();
  private timer: unknown = null;
  private lastPublish = -Infinity;

  constructor(
    private readonly clock: () => PickerClock,
    private readonly publish: (copy: Record<string, OscSeenEntry>) => void,
  ) {}

  /** Forgets everything heard and any copy still waiting to be published. */
  reset(): void {
    this.seen.clear();
    this.background.clear();
    this.cancel();
    this.lastPublish = -Infinity;
  }

  cancel(): void {
    if (this.timer !== null) this.clock().clearTimeout(this.timer);
    this.timer = null;
  }

  /** The value last heard for address, or null. */
  valueOf(address: string): number | null {
    return this.seen.get(address)?.value ?? null;
  }

  /** Takes one message heard at now by a picker opened at openedAt. */
  hear(address: string, args: readonly unknown[], now: number, openedAt: number): void {
    if (!pickerHears(address)) return;
    if (this.background.has(address)) return;
    if (now - openedAt <= BACKGROUND_MS) {
      this.background.add(address);
      return;
    }
    const value = firstNumber(args);
    const entry = this.seen.get(address);
    if (entry) {
      if (value !== null) entry.value = value;
      entry.count += 1;
      entry.lastAt = now;
      entry.touchedAt = now;
    } else {
      this.seen.set(address, {
        value,
        count: 1,
        firstAt: now,
        lastAt: now,
        touchedAt: now,
        kind: oscAddressSpec(address).value?.kind ?? null,
        bg: false,
      });
    }
    this.publishSoon();
  }

  /** A copy keyed by address (no prototype: the keys are whatever arrived). */
  snapshot(): Record<string, OscSeenEntry> {
    const copy = emptyMap<OscSeenEntry>();
    for (const [address, entry] of this.seen) copy[address] = { ...entry };
    return copy;
  }

  private publishSoon(): void {
    if (this.timer !== null) return;
    const wait = this.lastPublish + PUBLISH_MS - this.clock().now();
    if (wait <= 0) {
      this.flush();
      return;
    }
    this.timer = this.clock().setTimeout(() => {
      this.timer = null;
      this.flush();
    }, wait);
  }

  private flush(): void {
    this.lastPublish = this.clock().now();
    this.publish(this.snapshot());
  }
}
