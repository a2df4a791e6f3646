// The layout as React state: the five sizes, read once when the window first renders and
// written back shortly after the user stops dragging, and the panel flags, merged from storage
// into the store at mount and written back on every change.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from '../store/useStore';
import {
  LAYOUT_KEY,
  LAYOUT_SAVE_DELAY_MS,
  layoutText,
  mergeStoredPanels,
  PANELS_KEY,
  panelsText,
  readLayout,
  type LayoutSize,
  type LayoutSizes,
  type WindowSize,
} from './layout';
import { readStoredJson, writeStored } from '../host/storage';

/** The window's inner size, when there is a window to ask. */
export function innerWindow(): Partial<WindowSize> | null {
  if (typeof window === 'undefined') return null;
  return { width: window.innerWidth, height: window.innerHeight };
}

export function useLayout(): [LayoutSizes, (size: LayoutSize, value: number) => void] {
  const [sizes, setSizes] = useState<LayoutSizes>(() => readLayout(innerWindow()));
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; text: string } | null>(null);
  const changed = useRef(false);

  useEffect(() => {
    if (!changed.current) return;
    const text = layoutText(sizes);
    if (pending.current) clearTimeout(pending.current.timer);
    const timer = setTimeout(() => {
      pending.current = null;
      writeStored(LAYOUT_KEY, text);
    }, LAYOUT_SAVE_DELAY_MS);
    pending.current = { timer, text };
  }, [sizes]);

  // A change still waiting when the window goes away is not lost.
  useEffect(
    () => () => {
      if (!pending.current) return;
      clearTimeout(pending.current.timer);
      writeStored(LAYOUT_KEY, pending.current.text);
      pending.current = null;
    },
    [],
  );

  const setSize = useCallback((size: LayoutSize, value: number) => {
    setSizes((current) => {
      if (current[size] === value) return current;
      changed.current = true;
      return { ...current, [size]: value };
    });
  }, []);

  return [sizes, setSize];
}

/** Merges the stored panel flags into the store at mount, then stores every change. */
export function usePanelsStorage(): void {
  useEffect(() => {
    const state = useStore.getState();
    const current = { panels: state.panels, showOscMonitor: state.showOscMonitor };
    const merged = mergeStoredPanels(readStoredJson(PANELS_KEY), current);
    if (panelsText(merged) !== panelsText(current)) useStore.setState(merged);

    let last = useStore.getState();
    return useStore.subscribe((next) => {
      if (next.panels === last.panels && next.showOscMonitor === last.showOscMonitor) return;
      last = next;
      writeStored(PANELS_KEY, panelsText({ panels: next.panels, showOscMonitor: next.showOscMonitor }));
    });
  }, []);
}
