// LTC reading: switching it on and off and the drive that follows the timecode. The work is
// done by the drive (../ltcDrive.ts) over the sources of ../../ltc; these are the store's entry
// points. The folder and document actions reach them through the store hooks.

import { LtcDrive } from '../ltcDrive';
import { setStoreHooks } from '../hooks';
import type { GetState, SetState } from '../types';

export interface LtcActions {
  /** Switches LTC reading on or off; a failed start is logged and shown, and leaves it off. */
  setLtcActive(on: boolean): Promise<void>;
  _startLtcDrive(): void;
  _stopLtcDrive(): void;
  /** The store's drive: the playhead reads its smoothed frame, tests give it their source and timers. */
  _ltcDrive(): LtcDrive;
}

export function createLtcActions(set: SetState, get: GetState): LtcActions {
  const drive = new LtcDrive(get, set);
  setStoreHooks({
    setLtcActive: (on) => drive.setLtcActive(on),
    stopLtc: () => drive.halt(),
  });
  return {
    setLtcActive: (on) => drive.setLtcActive(on),
    _startLtcDrive: () => drive.startDrive(),
    _stopLtcDrive: () => drive.stopDrive(),
    _ltcDrive: () => drive,
  };
}
