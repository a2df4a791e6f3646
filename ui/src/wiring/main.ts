// The main page's wiring of the store to the back end: the schedule push with its trigger,
// the interface's own cue firing, the cue reports, the LTC compensation and the hooks the
// store asks of these modules. Imported once by the main script, before anything renders.

import { bridge } from '../bridge';
import { mirrorNative } from '../compiler/mirror';
import { NativePush, PushTrigger } from '../compiler/push';
import { showAlert } from '../dialogs/queue';
import { CueFiring } from '../firing/firing';
import { mutedClips, prefireCandidates, setMutedChangedListener } from '../model/live';
import { installEditCloser, setStoreHooks, useStore } from '../store';
import { installStoreWiring } from './storeWiring';

const log = (dir: string, msg: string) => useStore.getState()._pushOscLog(dir, msg);

export const nativePush = new NativePush({
  getState: () => useStore.getState(),
  backend: {
    isDesktop: () => bridge.isDesktop,
    setSchedule: (schedule) => bridge.ltcSetSchedule(schedule),
    patchSchedule: (patch) => bridge.ltcPatchSchedule(patch),
    clearSchedule: () => bridge.ltcClearSchedule(),
  },
  log,
  muted: mutedClips,
  prefireCandidates,
});

/** The interface's own firing; the transport hands it every frame (`setCurrentFrame`). */
export const cueFiring = new CueFiring({
  getState: () => useStore.getState(),
  setState: (patch) => useStore.setState(patch),
  scheduleLive: () => nativePush.on,
  log,
  tcStop: () => bridge.tcStop().catch(() => undefined),
  tcSeek: (frame) => bridge.tcSeek(frame).catch(() => undefined),
});

const pushTrigger = new PushTrigger(nativePush, {
  muted: mutedClips,
  prefireCandidates,
  getState: () => useStore.getState(),
});

let started = false;

export function startStoreWiring(): void {
  if (started) return;
  started = true;
  setStoreHooks({
    resetFired: () => cueFiring.resetFired(),
    releaseAllHolds: () => cueFiring.releaseAllHolds(),
    seekTo: (frame) => cueFiring.seekTo(frame),
    showError: (title, message) => showAlert(title, message, 'error'),
  });
  // Muting or unmuting during recording changes what the schedule may fire: push at once.
  setMutedChangedListener(() => {
    if (bridge.isDesktop) nativePush.armPush(0);
  });
  installStoreWiring({
    store: useStore,
    bridge,
    pushOscLog: log,
    pushTrigger: (state, prev) => {
      if (bridge.isDesktop) pushTrigger.onChange(state, prev);
    },
    pushNative: () => nativePush.pushNative(),
    mirrorNative: (report) => mirrorNative(report, '', useStore.getState(), log),
  });
  installEditCloser();
}
