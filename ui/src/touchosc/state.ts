// The tablet module's store: the loaded layout, Resolume's map, the tablet's presence and the
// marks the panel draws (presses, picks, cue lights).

import { create } from 'zustand';
import type { TouchOscState } from './types';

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

/** Shows a hint in the panel's footer (for a few seconds from `at`, the module's time in ms). */
export function setHint(text: string, ok: boolean, at: number): void {
  useTouchOsc.setState({ hint: { text, at, ok } });
}
