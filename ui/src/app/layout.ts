// The main window's layout: the five sizes the user drags (left and right columns, cue list,
// timeline, bottom dock) and which side panels show. Both are remembered in local storage and
// read back once per start; the stored sizes are clamped to the window they are shown in.

import type { Panels } from '../model/types';
import { readStoredJson } from '../host/storage';

export const LAYOUT_KEY = 'orvl.layout';
export const PANELS_KEY = 'orvl.panels';

/** Sizes in CSS pixels. */
export interface LayoutSizes {
  dockHeight: number;
  leftW: number;
  rightW: number;
  cueListH: number;
  timelineH: number;
}

export type LayoutSize = keyof LayoutSizes;

export interface WindowSize {
  width: number;
  height: number;
}

/** Written back this long after the last change, so a drag stores once. */
export const LAYOUT_SAVE_DELAY_MS = 300;

/** Width of the dividers between the columns. */
export const DIVIDER_PX = 6;

/** The left column gets its compact look below this width. */
export const NARROW_LEFT_PX = 272;

export const DEFAULT_LAYOUT: Readonly<LayoutSizes> = {
  dockHeight: 220,
  leftW: 290,
  rightW: 320,
  cueListH: 320,
  timelineH: 300,
};

const clamp = (value: number, lo: number, hi: number): number => Math.max(lo, Math.min(hi, value));

/** The window's inner size as the stored sizes are judged against it (never below 800 x 600). */
export function layoutWindow(inner: Partial<WindowSize> | null | undefined): WindowSize {
  const width = Number(inner?.width);
  const height = Number(inner?.height);
  return {
    width: Math.max(800, inner?.width !== undefined && Number.isFinite(width) ? width : 1600),
    height: Math.max(600, inner?.height !== undefined && Number.isFinite(height) ? height : 1000),
  };
}

/** The range a stored size is clamped into when it is read. */
function storedRange(size: LayoutSize, win: WindowSize): [number, number] {
  switch (size) {
    case 'dockHeight':
      return [80, Math.max(80, win.height * 0.5)];
    case 'leftW':
    case 'rightW':
      return [160, Math.max(160, win.width * 0.35)];
    case 'cueListH':
      return [80, Math.max(80, win.height * 0.6)];
    case 'timelineH':
      return [140, Math.max(140, win.height * 0.6)];
  }
}

const SIZES = Object.keys(DEFAULT_LAYOUT) as LayoutSize[];

/**
 * The sizes of a stored `orvl.layout` value (parsed JSON) for a window of `inner` size: each
 * number clamped into its range, a missing or non-numeric one at its default.
 */
export function layoutFromStored(stored: unknown, inner?: Partial<WindowSize> | null): LayoutSizes {
  const win = layoutWindow(inner);
  const record = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const sizes = { ...DEFAULT_LAYOUT };
  for (const size of SIZES) {
    const value = Object.prototype.hasOwnProperty.call(record, size) ? record[size] : undefined;
    if (typeof value !== 'number' || !Number.isFinite(value)) continue;
    const [lo, hi] = storedRange(size, win);
    sizes[size] = clamp(value, lo, hi);
  }
  return sizes;
}

export function readLayout(inner?: Partial<WindowSize> | null): LayoutSizes {
  return layoutFromStored(readStoredJson(LAYOUT_KEY), inner);
}

/** The text stored under `orvl.layout`. */
export function layoutText(sizes: LayoutSizes): string {
  const { dockHeight, leftW, rightW, cueListH, timelineH } = sizes;
  return JSON.stringify({ dockHeight, leftW, rightW, cueListH, timelineH });
}

/**
 * A divider drag: the size at the press, moved by the pointer's travel (dx, dy) and clamped to
 * what leaves the rest of the window usable. The right column and the dock sit after their
 * divider, so they grow when it is dragged towards the centre.
 */
export function draggedSize(size: LayoutSize, start: number, dx: number, dy: number, inner: WindowSize): number {
  const { width, height } = inner;
  switch (size) {
    case 'leftW':
      return clamp(start + dx, 120, width - 300);
    case 'rightW':
      return clamp(start - dx, 120, width - 300);
    case 'dockHeight':
      return clamp(start - dy, 80, height - 160);
    case 'cueListH':
      return clamp(start + dy, 80, height - 200);
    case 'timelineH':
      return clamp(start + dy, 100, height - 140);
  }
}

/** The right column shows while one of its panels is on. */
export function rightColumnShown(panels: Panels): boolean {
  return panels.resolume || panels.webremote || panels.backup;
}

/** The bottom dock shows with the waveform panel or the OSC monitor. */
export function dockShown(panels: Panels, showOscMonitor: boolean): boolean {
  return panels.waveform || showOscMonitor;
}

/** The grid columns of the main area: left, divider, centre and, when shown, divider and right. */
export function bodyColumns(sizes: Pick<LayoutSizes, 'leftW' | 'rightW'>, right: boolean): string {
  const left = `${sizes.leftW}px ${DIVIDER_PX}px minmax(0, 1fr)`;
  return right ? `${left} ${DIVIDER_PX}px ${sizes.rightW}px` : left;
}

export interface StoredPanels {
  panels: Panels;
  showOscMonitor: boolean;
}

/**
 * A stored `orvl.panels` value (parsed JSON) over the current flags: only the known panel names
 * with true or false are taken, and the monitor flag only when it is stored.
 */
export function mergeStoredPanels(stored: unknown, current: StoredPanels): StoredPanels {
  const record = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const panels = { ...current.panels };
  const storedPanels = record.panels;
  if (storedPanels && typeof storedPanels === 'object' && !Array.isArray(storedPanels)) {
    const flags = storedPanels as Record<string, unknown>;
    for (const name of Object.keys(panels) as (keyof Panels)[]) {
      const value = Object.prototype.hasOwnProperty.call(flags, name) ? flags[name] : undefined;
      if (typeof value === 'boolean') panels[name] = value;
    }
  }
  const monitor = record.showOscMonitor;
  return { panels, showOscMonitor: typeof monitor === 'boolean' ? monitor : current.showOscMonitor };
}

export function panelsText(value: StoredPanels): string {
  return JSON.stringify({ panels: value.panels, showOscMonitor: value.showOscMonitor });
}
