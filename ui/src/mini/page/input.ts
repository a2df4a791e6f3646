// The mini page's reading of the window: its font size from the window size and the action of a
// window-wide key.

import { createSpaceRule, pressTime } from '../../transport/spaceRule';
import type { PageEdit } from './session';

/** The page's font size (px) for a window of `width` × `height`; every part scales with it. */
export function miniFontSize(width: number, height: number): number {
  return Math.min(30, Math.max(9, Math.min(width / 46, height / 25)));
}

/** The edit a key stands for, or an action, or null when the page leaves the key alone. */
export type KeyResult = { edit: PageEdit } | { action: 'play' | 'pause' } | { cancel: true } | null;

export interface KeyInput {
  key: string;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  repeat: boolean;
}

/** The window-wide keys of the mini page; `running` is the clock's state, `fps` one second's frames. */
export function keyAction(k: KeyInput, running: boolean, fps: number): KeyResult {
  const key = k.key.length === 1 ? k.key.toLowerCase() : k.key;
  if (k.ctrl) {
    if (key === 'z') return { edit: { op: k.shift ? 'redo' : 'undo' } };
    if (key === 'y') return { edit: { op: 'redo' } };
    if (key === 'a') return { edit: { op: 'all' } };
    if (key === 'c') return { edit: { op: 'copy' } };
    if (key === 'x') return { edit: { op: 'cut' } };
    if (key === 'v') return { edit: { op: 'paste' } };
    if (key === 'd') return { edit: { op: 'dup' } };
    return null;
  }
  switch (key) {
    case ' ':
      return k.repeat ? null : { action: running ? 'pause' : 'play' };
    case 'Escape':
      return { cancel: true };
    case 'Delete':
    case 'Backspace':
      return { edit: { op: 'del' } };
    case 'h':
      return k.alt ? null : { edit: { op: 'hide' } };
    case 'ArrowLeft':
    case 'ArrowRight': {
      const step = k.shift ? Math.max(1, Math.round(fps)) : 1;
      return { edit: { op: 'nudge', d: key === 'ArrowLeft' ? -step : step } };
    }
    default:
      return null;
  }
}

/** What the page does with a key: a key result, or `ignore` (its default prevented, nothing done). */
export type KeyOutcome = KeyResult | { ignore: true };

/**
 * The page's window-wide key handling: `keyAction`, with Space held to the main window's rule, so
 * that a second Space within 180 ms of the one before (by the presses' own time stamps) is one
 * press. Without it a double tap sent "play" and then "pause", the clock's state having come
 * back between the two.
 */
export function createMiniKeys(now: () => number): (k: KeyInput & { timeStamp: number }, running: boolean, fps: number) => KeyOutcome {
  const space = createSpaceRule();
  return (k, running, fps) => {
    const result = keyAction(k, running, fps);
    if (result && 'action' in result && !space.accept(pressTime(k.timeStamp, now))) return { ignore: true };
    return result;
  };
}
