// LTC in the main page: the one LTC source (the back end's reader, else the page's own
// decoder), and the drive that follows the timecode. The store's `setLtcActive` switches
// reading on and off and runs the drive's loops while it reads; the page only has to bind the
// drive to its own source and clock.

import { useEffect } from 'react';
import { pageTimers, setLtcDriveEnv } from './drive';
import { ltcSource } from './source';

export { beforeDropGap, ltcDrive, smoothedLtcFrame, type LtcDriveRecord } from './drive';
export { BrowserLtcDecoder } from './browserDecoder';
export { NativeLtcReader } from './nativeReader';
export { browserLtcDecoder, LtcSource, ltcSource, nativeLtcReader } from './source';
export type { LtcCallback, LtcRecord, LtcStartOptions, LtcStartResult, LtcStatusPayload } from './types';

let started = false;

/**
 * Binds the LTC drive to this page's LTC source and clock, once per page life. The store's
 * drive starts out bound to them already; a later call changes nothing.
 */
export function startLtcDrive(): void {
  if (started) return;
  started = true;
  setLtcDriveEnv({ source: ltcSource, timers: pageTimers });
}

/** The main window's LTC drive: call once from `App`. */
export function useLtcDrive(): void {
  useEffect(() => startLtcDrive(), []);
}
