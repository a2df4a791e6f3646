// The schedule the back end's cue engine fires: compiling the show, pushing it (one push at a
// time, a patch when it can, a full set when it must) and mirroring the engine's reports of
// what it fired. The work is done by ../../compiler; these are the store's entry points.

import { natItemsFor } from '../../compiler/build';
import { mirrorNative } from '../../compiler/mirror';
import { NativePush } from '../../compiler/push';
import type { ClipItems, Schedule } from '../../compiler/types';
import { backend } from '../../model/backend';
import { mutedClips, prefireCandidates } from '../../model/live';
import type { Clip, Cue } from '../../model/types';
import type { GetState, SetState } from '../types';

export interface ScheduleActions {
  _buildNativeSchedule(): Schedule;
  _natItemsFor(clip: Clip, cue: Cue, fps: number, ord: number): ClipItems;
  _natPrefire(): string[];
  /** Queues one push behind the one in flight; resolves to the schedule sent, or null. */
  _pushNative(): Promise<Schedule | null>;
  _pushNativeNow(): Promise<Schedule | null>;
  /** Applies a "clock-cues" or "ltc-cues" report; `note` ends each logged send. */
  _mirrorNative(report: unknown, note?: string): void;
  /** The store's schedule push (the push trigger, the LTC drive and the cue firing read it). */
  _nativePush(): NativePush;
}

export function createScheduleActions(_set: SetState, get: GetState): ScheduleActions {
  // The store's schedule push. `on` tells whether a schedule of this page is live in the back
  // end (the interface then fires nothing itself); the LTC drive sets `ltc`.
  const nativePush = new NativePush({
    getState: get,
    backend: {
      isDesktop: () => backend().isDesktop,
      setSchedule: (schedule) => backend().ltcSetSchedule(schedule),
      patchSchedule: (patch) => backend().ltcPatchSchedule(patch),
      clearSchedule: () => backend().ltcClearSchedule(),
    },
    log: (dir, msg) => get()._pushOscLog(dir, msg),
    muted: mutedClips,
    prefireCandidates,
  });
  return {
    _nativePush: () => nativePush,
    _buildNativeSchedule: () => nativePush.build(get()),
    _natItemsFor: (clip, cue, fps, ord) => natItemsFor(clip, cue, get().resolumeInstances, fps, ord),
    _natPrefire: () => nativePush.natPrefire(get()),
    _pushNative: () => nativePush.pushNative(),
    _pushNativeNow: () => nativePush.pushNativeNow(),
    _mirrorNative: (report, note = '') => {
      const state = get();
      mirrorNative(report, note, state, (dir, msg) => get()._pushOscLog(dir, msg), state);
    },
  };
}
