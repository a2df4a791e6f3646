// LTC sources in the main page: the one LTC source (the back end's reader, else the page's own
// decoder) and the rules by which its frames follow the show. The drive that moves the store
// with them is the store's (store/ltcDrive.ts).

export { BrowserLtcDecoder } from './browserDecoder';
export { NativeLtcReader } from './nativeReader';
export { browserLtcDecoder, LtcSource, ltcSource, nativeLtcReader } from './source';
export type {
  DriveTimers,
  LtcCallback,
  LtcRecord,
  LtcSourceLike,
  LtcStartOptions,
  LtcStartResult,
  LtcStatusPayload,
} from './types';
