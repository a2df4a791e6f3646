// The main window's one store: the open show, selection and clipboards, the transport mirror,
// the undo history, the dirty mark and the panel flags. Every edit of the show is one of its
// actions.

import { create } from 'zustand';
import { bindStore } from '../model/storeRef';
import { initialData } from './defaults';
import { historyModule } from './history';
import { sameSignature, signatureBuilder } from './signature';
import { createClipActions } from './slices/clips';
import { createCueActions } from './slices/cues';
import { createDocumentActions } from './slices/document';
import { createFiringActions } from './slices/firing';
import { createFolderActions } from './slices/folders';
import { createHistoryActions } from './slices/history';
import { createKeyframeActions } from './slices/keyframes';
import { createLtcActions } from './slices/ltc';
import { createOutputActions } from './slices/outputs';
import { createOscQuerySlice } from './slices/oscQuery';
import { createPickerActions } from './slices/picker';
import { createScheduleActions } from './slices/schedule';
import { createSelectionActions } from './slices/selection';
import { createSessionSlice } from './slices/session';
import { createSongActions } from './slices/songs';
import { createTransportActions } from './slices/transport';
import { createViewActions } from './slices/view';
import type { Store } from './types';

// Each slice owns the actions of one domain and any module state only they use; they reach
// each other's actions only through get(). The cue firing reads whether the pushed schedule is
// live (`_nativePush()`, made by the schedule actions).
export const useStore = create<Store>()((set, get) => ({
  ...initialData(),
  ...createHistoryActions(set, get),
  ...createFolderActions(set, get),
  ...createCueActions(set, get),
  ...createClipActions(set, get),
  ...createKeyframeActions(set, get),
  ...createSongActions(set, get),
  ...createOutputActions(set, get),
  ...createTransportActions(set, get),
  ...createSelectionActions(set, get),
  ...createViewActions(set, get),
  ...createScheduleActions(set, get),
  ...createFiringActions(set, get),
  ...createLtcActions(set, get),
  ...createDocumentActions(set, get),
  ...createSessionSlice(),
  ...createPickerActions(set, get),
  ...createOscQuerySlice(set, get),
}));

// After every change, a difference in what a save would write marks the show dirty, unless a
// load or a save is replacing it; an edit (an undo, say) that brings back exactly what was
// saved clears the mark again.
function watchDirty(store: typeof useStore): void {
  const signatureOf = signatureBuilder();
  let lastSignature = signatureOf(store.getState());
  historyModule.savedSignature = store.getState().dirty ? null : lastSignature;
  let marking = false;
  store.subscribe((state, prev) => {
    if (marking) return;
    const signature = signatureOf(state);
    const changed = !sameSignature(signature, lastSignature);
    lastSignature = signature;
    if (changed && !historyModule.quietEdits) {
      historyModule.editSeq += 1;
      const saved = historyModule.savedSignature;
      const unsaved = saved === null || !sameSignature(signature, saved);
      if (state.dirty !== unsaved) {
        marking = true;
        try {
          store.setState({ dirty: unsaved });
        } finally {
          marking = false;
        }
      }
      return;
    }
    // Not an edit: a load, a save or a restore sets the mark. Clean means the show is its file; a
    // mark set without a change says the file differs in a way the signature cannot tell.
    if (!state.dirty) historyModule.savedSignature = signature;
    else if (prev.dirty === false) historyModule.savedSignature = null;
  });
}
watchDirty(useStore);

bindStore(
  () => useStore.getState(),
  (dir, msg) => useStore.getState()._pushOscLog(dir, msg),
);

/** Closes an open continuous edit at any pointer press, so the next drag is its own step. */
export function installEditCloser(target: Pick<EventTarget, 'addEventListener'> = window): void {
  target.addEventListener(
    'pointerdown',
    () => {
      if (historyModule.pendingSnapshot) useStore.getState()._flushEdit();
    },
    { capture: true },
  );
}
