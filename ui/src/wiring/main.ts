// The main page's wiring of the store to the back end: the schedule push trigger, the cue
// reports, the LTC compensation and the hooks the store asks of other modules. The schedule
// push and the cue firing are the store's own actions (`_pushNative`, `setCurrentFrame`, ...).
// Started once by the main page's start-up, before anything renders.

import { bridge } from '../bridge';
import { PushTrigger } from '../compiler/push';
import { showAlert } from '../dialogs/queue';
import { mutedClips, prefireCandidates, setMutedChangedListener } from '../model/live';
import { installEditCloser, setStoreHooks, useStore } from '../store';
import { installStoreWiring } from './storeWiring';

const log = (dir: string, msg: string) => useStore.getState()._pushOscLog(dir, msg);

/** Run once by the main page's start-up (`startMainPage`). */
export function startStoreWiring(): void {
  const nativePush = useStore.getState()._nativePush();
  const pushTrigger = new PushTrigger(nativePush, {
    muted: mutedClips,
    prefireCandidates,
    getState: () => useStore.getState(),
  });
  setStoreHooks({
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
    pushNative: () => useStore.getState()._pushNative(),
    mirrorNative: (report) => useStore.getState()._mirrorNative(report, ''),
  });
  installEditCloser();
}
