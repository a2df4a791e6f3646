// What the store asks of modules built on top of it (cue firing, the LTC drive and reader, the
// transport, the dialog queue). Each registers its part once at start; until then the store
// does only its own share.

import { firedClips } from '../model/live';

export interface StoreHooks {
  /** Forget which clips fired, so they can fire again. */
  resetFired(): void;
  /** Switch LTC reading on or off. */
  setLtcActive(on: boolean): unknown;
  /** Cancel the LTC drive's pending work, stop the reader and the drive. */
  stopLtc(): unknown;
  /** Release every held cue. */
  releaseAllHolds(): unknown;
  /** Clear the interface's live-frame marks. */
  clearLiveMarks(): void;
  /** Seek the transport (used when no transport object is registered). */
  seekTo(frame: number): unknown;
  /** Show an error through the dialog queue. */
  showError(title: string, message: string): unknown;
}

export const storeHooks: StoreHooks = {
  resetFired: () => firedClips.clear(),
  setLtcActive: () => undefined,
  stopLtc: () => undefined,
  releaseAllHolds: () => undefined,
  clearLiveMarks: () => undefined,
  seekTo: () => undefined,
  showError: () => undefined,
};

export function setStoreHooks(hooks: Partial<StoreHooks>): void {
  Object.assign(storeHooks, hooks);
}
