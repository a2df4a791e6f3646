// Follows one pointer gesture (a move, a resize, a divider) on the window until it ends.

import { holdOffNativeDrag } from './gesture';

export interface TrackOptions {
  /** The Escape that cancels the gesture goes no further: no default action, no other listener. */
  keepEscape?: boolean;
}

/**
 * Calls `onMove` for every pointer move until the pointer is released (`onEnd` with
 * cancelled = false) or the gesture is cancelled by a pointer cancel, window blur or Escape
 * (cancelled = true). It ends once, with its listeners already removed when `onEnd` runs. The
 * returned function stops tracking without calling `onEnd`.
 */
export function trackPointerDrag(
  onMove: (event: PointerEvent) => void,
  onEnd: (event: Event, cancelled: boolean) => void,
  win: Window = window,
  options: TrackOptions = {},
): () => void {
  let live = true;
  const release = holdOffNativeDrag(win);

  const stop = () => {
    if (!live) return;
    live = false;
    release();
    win.removeEventListener('pointermove', move);
    win.removeEventListener('pointerup', up);
    win.removeEventListener('pointercancel', cancel);
    win.removeEventListener('blur', blur);
    win.removeEventListener('keydown', key, true);
  };
  const end = (event: Event, cancelled: boolean) => {
    if (!live) return;
    stop();
    try {
      onEnd(event, cancelled);
    } catch (error) {
      console.error('pointer drag end failed', error);
    }
  };
  const move = (event: PointerEvent) => {
    try {
      onMove(event);
    } catch (error) {
      console.error('pointer drag move failed', error);
    }
  };
  const up = (event: PointerEvent) => end(event, false);
  const cancel = (event: PointerEvent) => end(event, true);
  const blur = (event: FocusEvent) => {
    if (event.target === win) end(event, true);
  };
  const key = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    if (options.keepEscape) {
      event.preventDefault();
      event.stopPropagation();
    }
    end(event, true);
  };

  win.addEventListener('pointermove', move);
  win.addEventListener('pointerup', up);
  win.addEventListener('pointercancel', cancel);
  win.addEventListener('blur', blur);
  win.addEventListener('keydown', key, true);
  return stop;
}
