// The notes dialogs listen to keys in the capture phase, before every other handler, so the
// transport and timeline shortcuts never fire behind an open dialog.

import { isTextEntry } from '../pointer/textEntry';

export type GuardAction = 'close' | 'stop' | 'block' | 'pass';

export interface GuardKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  target: EventTarget | null;
}

export interface GuardRules {
  /** Escape closes even from inside a text field. */
  escapeFromText: boolean;
  /** Space and Backspace outside a text field also lose their default action. */
  blockSpaceAndBackspace: boolean;
}

/**
 * What a key does while a dialog is open: "close" it, "stop" it from reaching other handlers,
 * "block" it (stop and prevent the default) or "pass" it on. Keys inside text fields pass (the
 * field's own handler keeps them to itself); Ctrl/Cmd combinations, Tab and Enter always pass.
 */
export function guardAction(event: GuardKey, rules: GuardRules): GuardAction {
  const inText = isTextEntry(event.target);
  if (event.key === 'Escape' && (!inText || rules.escapeFromText)) return 'close';
  if (inText) return 'pass';
  if (event.ctrlKey || event.metaKey || event.key === 'Tab' || event.key === 'Enter') return 'pass';
  if (rules.blockSpaceAndBackspace && (event.key === ' ' || event.key === 'Backspace')) return 'block';
  return 'stop';
}

/** Installs the guard on `win` for as long as the returned function is not called. */
export function installKeyGuard(win: Window, rules: GuardRules, onClose: () => void): () => void {
  const onKey = (event: KeyboardEvent): void => {
    const action = guardAction(event, rules);
    if (action === 'pass') return;
    event.stopPropagation();
    if (action !== 'stop') event.preventDefault();
    if (action === 'close') onClose();
  };
  win.addEventListener('keydown', onKey, true);
  return () => win.removeEventListener('keydown', onKey, true);
}
