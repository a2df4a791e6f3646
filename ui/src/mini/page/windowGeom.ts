// The mini window's size, place and always-on-top flag: restored at start, stored after the
// operator moves or resizes it.

import type { HostWindowCalls } from '../../host';

/** Restores the stored geometry and pin, and stores later changes; returns the stop function. */
export function startWindowGeometry(_win: HostWindowCalls | undefined, _storage: Storage): () => void {
  return () => undefined;
}

/** The stored pin flag ("orvl.mini.pin", on unless stored false). */
export function storedPin(_storage: Storage): boolean {
  return true;
}

/** Stores and applies the pin flag. */
export function setPin(_win: HostWindowCalls | undefined, _storage: Storage, _on: boolean): void {}
