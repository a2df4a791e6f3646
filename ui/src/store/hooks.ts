// What the store asks of modules built on top of it (the LTC drive and reader, the dialog
// queue). Each registers its part once at start; until then the store does only its own share.

export interface StoreHooks {
  /** Switch LTC reading on or off. */
  setLtcActive(on: boolean): unknown;
  /** Cancel the LTC drive's pending work, stop the reader and the drive. */
  stopLtc(): unknown;
  /** Clear the interface's live-frame marks. */
  clearLiveMarks(): void;
  /** Show an error through the dialog queue. */
  showError(title: string, message: string): unknown;
}

export const storeHooks: StoreHooks = {
  setLtcActive: () => undefined,
  stopLtc: () => undefined,
  clearLiveMarks: () => undefined,
  showError: () => undefined,
};

export function setStoreHooks(hooks: Partial<StoreHooks>): void {
  Object.assign(storeHooks, hooks);
}
