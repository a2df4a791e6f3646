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
  toggleMini(open?: boolean): Promise<boolean>;
}

function clamp(value: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, value));
}

export function createViewActions(set: SetState, get: GetState): ViewActions {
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
        const shown = await backend().miniToggle(open);
        set({ miniOpen: shown });
        return shown;
      } catch {
        return get().miniOpen;
      }
    },
  };
}
