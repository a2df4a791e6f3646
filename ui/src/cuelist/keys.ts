// The cue list's keys: copy, cut, paste and delete of the selected cues, only while the cue
// list is the focused panel and the key does not go to a text field.

import { isTextEntry } from '../pointer/textEntry';
import type { Store } from '../store/types';

export interface CueListKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

type KeyStore = Pick<
  Store,
  'focusedPanel' | 'selectedCueIds' | 'cuesClipboard' | 'copySelectedCues' | 'pasteCuesToActiveFolder' | 'deleteSelectedCues'
>;

/** Runs the cue list's action for `event`; true when the key was used. */
export function handleCueListKey(event: CueListKey, store: KeyStore): boolean {
  if (event.defaultPrevented || store.focusedPanel !== 'cues' || isTextEntry(event.target)) return false;
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const some = store.selectedCueIds.length > 0;
  if (ctrl && key === 'c' && some) return run(() => store.copySelectedCues(false));
  if (ctrl && key === 'x' && some) return run(() => store.copySelectedCues(true));
  if (ctrl && key === 'v' && (store.cuesClipboard?.length ?? 0) > 0) return run(() => store.pasteCuesToActiveFolder());
  if ((key === 'Delete' || key === 'Backspace') && some) return run(() => store.deleteSelectedCues());
  return false;
}

function run(action: () => void): true {
  action();
  return true;
}
