// The back-end commands the model and the store send, always through the bridge's own methods:
// those coerce their arguments and, in a plain browser, answer with the preview's fallbacks
// (the preview clock follows tc_set_fps, tc_seek, tc_start and tc_stop). Tests put a recorder
// with the same methods in the bridge's place.

import { bridge, type Bridge } from '../bridge';

/** The bridge methods the store, the schedule push and the cue firing use. */
export type Backend = Pick<
  Bridge,
  | 'isDesktop'
  | 'oscSend'
  | 'tcStart'
  | 'tcStop'
  | 'tcSeek'
  | 'tcSetFps'
  | 'tcSetOffset'
  | 'ltcSetSchedule'
  | 'ltcPatchSchedule'
  | 'ltcClearSchedule'
  | 'miniToggle'
>;

let current: Backend = bridge;

export function backend(): Backend {
  return current;
}

/** Replaces the bridge (tests); null puts the bridge back. */
export function setBackend(next: Backend | null): void {
  current = next ?? bridge;
}

/**
 * Fire-and-forget: the store stays authoritative and the next operation sends again, so a
 * failure (or a method that throws before it returns its promise) is dropped.
 */
export function tellBackend(send: (to: Backend) => Promise<unknown>): Promise<void> {
  try {
    return send(current).then(
      () => undefined,
      () => undefined,
    );
  } catch {
    return Promise.resolve();
  }
}
