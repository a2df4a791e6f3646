// The view: the focused panel, which panels show, the timeline's zoom and track height, the
// counter's size, the mini window, and the web remote's running mark.

import { backend } from '../../model/backend';
import type { Panels } from '../../model/types';
import { finite, validPort } from '../shared';
import type { GetState, SetState } from '../types';

export interface ViewActions {
  setFocusedPanel(name: string | null): void;
  setMiniOpen(open: boolean): void;
  setZoom(zoom: number): void;
  setCounterScale(scale: number): void;
  setTrackHeight(height: number): void;
  togglePanel(name: keyof Panels): void;
  setPanel(name: keyof Panels, value: boolean): void;
  setWebRemoteRunning(on: boolean, port?: number | null): void;
  /** Opens, closes (false) or toggles the mini window; resolves whether it is open afterwards. */
  toggleMini(open?: boolean): Promise<boolean>;
  /** What hands the back end the current mini state; null: nothing (the page's mini link is gone). */
  registerMiniPublisher(publish: (() => Promise<void>) | null): void;
}

function clamp(value: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, value));
}

export function createViewActions(set: SetState, get: GetState): ViewActions {
  let publishMini: (() => Promise<void>) | null = null;
  return {
    setFocusedPanel: (name) => {
      if (get().focusedPanel !== name) set({ focusedPanel: name });
    },
    setMiniOpen: (open) => {
      if (get().miniOpen !== open) set({ miniOpen: open });
    },
    setZoom: (zoom) => set({ zoom: clamp(finite(zoom, 4), 0.05, 80) }),
    setCounterScale: (scale) => set({ counterScale: clamp(finite(scale, 1), 0.6, 3) }),
    setTrackHeight: (height) => set({ trackHeight: clamp(finite(height, 64), 36, 200) }),
    togglePanel: (name) => set((s) => ({ panels: { ...s.panels, [name]: !s.panels[name] } })),
    setPanel: (name, value) => set((s) => ({ panels: { ...s.panels, [name]: !!value } })),
    setWebRemoteRunning: (on, port) =>
      set({ webRemoteRunning: !!on, ...(validPort(port) ? { webRemotePort: Number(port) } : {}) }),

    toggleMini: async (open) => {
      try {
        // The window shows the mini state it finds with the back end in its first picture:
        // that must be the show as it is now, not as it was when the last one closed.
        if (open !== false && !get().miniOpen && publishMini) await publishMini().catch(() => undefined);
        const shown = await backend().miniToggle(open);
        set({ miniOpen: shown });
        return shown;
      } catch {
        return get().miniOpen;
      }
    },
    registerMiniPublisher: (publish) => {
      publishMini = publish;
    },
  };
}
