// The tablet module's store: the loaded layout, Resolume's map, the tablet's presence and the
// marks the panel draws (presses, picks, cue lights).

import { create } from 'zustand';
import type { PanelPickHook, TabletPressHook, TouchOscState } from './types';

export function initialTouchOsc(): TouchOscState {
  return {
    path: '',
    name: '',
    layout: null,
    error: '',
    modified: 0,
    pages: new Map(),
    lit: new Map(),
    lastMsgAt: 0,
    port: '',
    present: false,
    map: null,
    hint: null,
    picked: null,
    fbOn: new Map(),
    fbEnabled: true,
  };
}

export const useTouchOsc = create<TouchOscState>()(() => initialTouchOsc());

// The page's monotonic clock: a wall-clock step must not light or dim a control.
let clock: () => number = () => performance.now();

/** The module's time in ms; tests step it. */
export function toscNow(): number {
  return clock();
}

export function _setToscClock(next: (() => number) | null): void {
  clock = next ?? (() => performance.now());
}

/** Shows a hint in the panel's footer (for a few seconds from `at`). */
export function setHint(text: string, ok: boolean): void {
  useTouchOsc.setState({ hint: { text, at: toscNow(), ok } });
}

/** The cue lights' hooks: a control given to a cue here, a pad pressed on the tablet. */
export const lightHooks: { onPick: PanelPickHook | null; onPress: TabletPressHook | null } = {
  onPick: null,
  onPress: null,
};
