// What every pointer gesture of ours holds off while it runs: the web view's own text selection
// and its own drag and drop. A press that moves would otherwise select the text it passes over,
// and the next press on that selection would start the web view's drag of it (a grey picture of
// the page) instead of ours.

import { isTextEntry } from './textEntry';

/** Drops a page selection left behind (not the caret or selection inside a text field). */
export function clearPageSelection(win: Window = window): void {
  const selection = win.getSelection?.();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  if (isTextEntry(win.document.activeElement)) return;
  selection.removeAllRanges();
}

/**
 * Cancels text selection and native drags on `win` until the returned function is called.
 * Listeners are in the capture phase, so no element's own handler sees them first.
 */
export function holdOffNativeDrag(win: Window = window): () => void {
  clearPageSelection(win);
  const cancel = (event: Event) => event.preventDefault();
  win.addEventListener('selectstart', cancel, true);
  win.addEventListener('dragstart', cancel, true);
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    win.removeEventListener('selectstart', cancel, true);
    win.removeEventListener('dragstart', cancel, true);
  };
}
