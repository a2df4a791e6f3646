// The playhead's entry points and the interface's own cue firing: the transport hands every
// frame to setCurrentFrame, a user seek goes through seekTo, and MIDI, the remote and the
// pads fire cues directly. While a schedule of this page is live in the back end, the engine
// fires the show and these only keep the playhead. The work is done by ../../firing.

import { CueFiring, type TouchOptions } from '../../firing/firing';
import {
  argsOut,
  cueMessages,
  cueMore,
  oscTargets,
  type CueResolution,
  type OscTarget,
} from '../../firing/messages';
import { tellBackend } from '../../model/backend';
import type { Clip, ClipId, Cue, FolderId, OscArg } from '../../model/types';
import type { GetState, SetState } from '../types';

export interface FiringActions {
  /** The transport's frame update. */
  setCurrentFrame(frame: number): void;
  /** A user seek (refused while LTC is read). */
  seekTo(frame: number): void;
  fireCuesAtFrame(frame: number): void;
  fireClip(id: ClipId): void;
  /** Sends the cue's messages now; a clip's own arguments replace the cue's. */
  fireCue(cue: Cue, clip?: Clip | null): void;
  _fireCrossed(from: number, to: number, options?: TouchOptions): void;
  _fireTouched(folderId: FolderId | null, from: number, to: number, options?: TouchOptions): void;
  _reconcileHolds(frame: number): void;
  _sendHold(cue: Cue, on: boolean, clip?: Clip | null): void;
  releaseAllHolds(): void;
  resetFired(): void;
  _sendKeyframedOsc(frame: number): void;
  _lockedLanes(folderId: FolderId): Set<string>;
  _oscTargets(cue: Cue): OscTarget[];
  _cueMessages(cue: Cue | null | undefined, clipArgs?: OscArg[]): CueResolution;
  _argsOut(address: string, args: unknown): OscArg[];
  _cueMore(cue: Cue): Array<{ address: string; args: OscArg[] }>;
  _logCueSent(cue: Cue, result: CueResolution, note?: string): void;
}

export function createFiringActions(set: SetState, get: GetState): FiringActions {
  const firing = new CueFiring({
    getState: get,
    setState: (patch) => set(patch),
    scheduleLive: () => get()._nativePush().on,
    log: (dir, msg) => get()._pushOscLog(dir, msg),
    tcStop: () => tellBackend((to) => to.tcStop()),
    tcSeek: (frame) => tellBackend((to) => to.tcSeek(frame)),
  });

  return {
    setCurrentFrame: (frame) => firing.setCurrentFrame(frame),
    seekTo: (frame) => firing.seekTo(frame),
    fireCuesAtFrame: (frame) => firing.fireCuesAtFrame(frame),
    fireClip: (id) => firing.fireClip(id),
    fireCue: (cue, clip) => firing.fireCue(cue, clip),
    _fireCrossed: (from, to, options) => firing.fireCrossed(from, to, options),
    _fireTouched: (folderId, from, to, options) => firing.fireTouched(folderId, from, to, options),
    _reconcileHolds: (frame) => firing.reconcileHolds(frame),
    _sendHold: (cue, on, clip) => firing.sendHold(cue, on, clip),
    releaseAllHolds: () => firing.releaseAllHolds(),
    resetFired: () => firing.resetFired(),
    _sendKeyframedOsc: (frame) => firing.sendKeyframedOsc(frame),
    _lockedLanes: (folderId) => firing.lockedLanes(folderId),
    _oscTargets: (cue) => oscTargets(cue, get().resolumeInstances),
    _cueMessages: (cue, clipArgs) => cueMessages(cue, get().resolumeInstances, clipArgs),
    _argsOut: (address, args) => argsOut(address, args),
    _cueMore: (cue) => cueMore(cue),
    _logCueSent: (cue, result, note) => firing.logCueSent(cue, result, note),
  };
}
