// The Mini TouchOSC panel's arithmetic, apart from React and the DOM: where the floating window
// sits and how big it may be, the scale of the drawn layout, the boxes of hit areas and pager
// tabs, the value a click on a continuous control stands for, and the texts of badges, tooltips
// and the footer. Lengths are CSS pixels unless a name says layout units.

import type { ControlTarget, LayoutNode, LayoutPager, ToscHint } from './types';

export const GEOM_KEY = 'orvl.toscWin';
/** The geometry is written this long after its last change (drags write often). */
export const GEOM_SAVE_DELAY_MS = 300;
export const LIT_MS = 450;
export const HINT_MS = 4000;
/** The tablet counts as connected while it spoke this recently (or its port is there). */
export const CONNECTED_MS = 8000;
/** Re-render pace while something flashes, and the slow pace that keeps the connection dot true. */
export const FAST_TICK_MS = 120;
export const SLOW_TICK_MS = 2000;
/** Below this panel width the head shows a short title and icon buttons. */
export const NARROW_PANEL_PX = 520;

export const MIN_W = 300;
export const MIN_H = 240;
const DEFAULT_W = 520;
const DEFAULT_H = 430;
/** Window size assumed when the page cannot tell. */
const FALLBACK_WIN = { w: 1400, h: 900 };

export interface Geom {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface WinSize {
  w: number;
  h: number;
}

/** Bottom edges of the bars above the panel, in page pixels; null when the bar is not there. */
export interface Bars {
  toolbarBottom: number | null;
  titleBottom: number | null;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function windowSize(win: Partial<WinSize> | null | undefined): WinSize {
  const w = win && finite(win.w) && win.w > 0 ? win.w : FALLBACK_WIN.w;
  const h = win && finite(win.h) && win.h > 0 ? win.h : FALLBACK_WIN.h;
  return { w, h };
}

/** The first place of the panel: the right side, just below the toolbar (or the title bar). */
export function defaultGeom(win: Partial<WinSize> | null, bars: Bars): Geom {
  const { w: winW } = windowSize(win);
  const y =
    bars.toolbarBottom !== null
      ? bars.toolbarBottom + 6
      : (bars.titleBottom !== null ? bars.titleBottom + 2 : 4) + 44;
  return { x: winW - DEFAULT_W - 24, y, w: DEFAULT_W, h: DEFAULT_H };
}

/**
 * Keeps the panel inside the window: the size first (never below the minimum, even when the
 * window is smaller), then the corner so the whole panel shows and the head never hides under
 * the title bar.
 */
export function clampGeom(geom: Geom, win: Partial<WinSize> | null, titleBottom: number | null): Geom {
  const { w: winW, h: winH } = windowSize(win);
  const top = titleBottom ?? 0;
  const w = Math.max(MIN_W, Math.min(geom.w, winW - 8));
  const h = Math.max(MIN_H, Math.min(geom.h, winH - top - 4));
  const x = Math.max(4, Math.min(geom.x, winW - w - 4));
  const y = Math.max(top, Math.min(geom.y, winH - h - 4));
  return { x: Math.round(x), y: Math.round(y), w: Math.round(w), h: Math.round(h) };
}

/** A stored geometry when every member is a finite number; anything else counts as absent. */
export function readGeom(raw: unknown): Geom | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!finite(r.x) || !finite(r.y) || !finite(r.w) || !finite(r.h)) return null;
  return { x: r.x, y: r.y, w: r.w, h: r.h };
}

/** Layout units to pixels so the whole layout fits the stage, with a 2-pixel margin each side. */
export function surfaceScale(stageW: number, stageH: number, layoutW: number, layoutH: number): number {
  const lw = layoutW > 0 ? layoutW : 1;
  const lh = layoutH > 0 ? layoutH : 1;
  const scale = Math.min((stageW - 4) / lw, (stageH - 4) / lh);
  return Number.isFinite(scale) ? Math.max(0.02, scale) : 0.02;
}

export interface HitBox {
  left: number;
  top: number;
  width: number;
  height: number;
  /** CSS border radius in pixels, or "50%" for round controls. */
  radius: number | '50%';
}

/** A control's clickable box on the surface; at least 2 pixels each way so it can be hit. */
export function hitBox(node: Pick<LayoutNode, 'x' | 'y' | 'w' | 'h' | 'radius' | 'round'>, scale: number): HitBox {
  return {
    left: node.x * scale,
    top: node.y * scale,
    width: Math.max(2, node.w * scale),
    height: Math.max(2, node.h * scale),
    radius: node.round ? '50%' : Math.max(2, (node.radius || 0) * scale),
  };
}

export interface TabRow {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a pager's tab row sits; null when the pager has fewer than two pages to choose from. */
export function tabRow(pager: Pick<LayoutPager, 'x' | 'y' | 'w' | 'tabH' | 'pages'>, scale: number): TabRow | null {
  if (pager.pages.length < 2) return null;
  return {
    left: pager.x * scale,
    top: pager.y * scale,
    width: Math.max(2, pager.w * scale),
    height: Math.max(16, (pager.tabH || 40) * scale),
  };
}

const CONTINUOUS = new Set(['FADER', 'RADIAL', 'ENCODER', 'XY']);

/**
 * The value 0..1 a click stands for on a fader, radial, encoder or XY pad, from the pointer's
 * place in the control's on-screen box; undefined for other controls (they pass no value). A
 * vertical fader (as tall as wide or taller) and the other three read the height, top = 1; a
 * horizontal fader reads the width, left = 0.
 */
export function pointerValue(
  node: Pick<LayoutNode, 'type' | 'w' | 'h'>,
  box: { left: number; top: number; width: number; height: number },
  px: number,
  py: number,
): number | undefined {
  if (!CONTINUOUS.has(node.type)) return undefined;
  const horizontal = node.type === 'FADER' && node.h < node.w;
  const raw = horizontal ? (px - box.left) / (box.width || 1) : 1 - (py - box.top) / (box.height || 1);
  if (!Number.isFinite(raw)) return undefined;
  return Math.min(1, Math.max(0, raw));
}

/** "MIDI" when some target came through MIDI, "OSC" otherwise; none when unmapped or too small. */
export function badgeOf(targets: readonly ControlTarget[], width: number, height: number): 'MIDI' | 'OSC' | null {
  if (targets.length === 0 || width < 26 || height < 16) return null;
  return targets.some((target) => target.via === 'midi') ? 'MIDI' : 'OSC';
}

/** A control's tooltip: its name (else its type), then what it does in Resolume, one line each. */
export function tooltipOf(
  node: Pick<LayoutNode, 'name' | 'type'>,
  targets: readonly ControlTarget[],
  notMapped: string,
): string {
  const head = node.name || node.type;
  if (targets.length === 0) return `${head}\n${notMapped}`;
  const lines = targets.map((target) => {
    const value = target.kind === 'set' ? ` = ${target.value}` : '';
    return `→ ${target.label}${value}  (${target.via === 'midi' ? 'MIDI' : 'OSC'})`;
  });
  return `${head}\n${lines.join('\n')}`;
}

export type FooterText =
  | { kind: 'hint'; text: string; ok: boolean }
  | { kind: 'needAuto' }
  | { kind: 'forCue'; name: string }
  | { kind: 'needCue' };

/** What the footer says: a fresh hint first, else what a click would do now. */
export function footerOf(
  hint: ToscHint | null,
  now: number,
  autoTrigger: boolean,
  cue: { name: string } | null,
): FooterText {
  if (hint && now - hint.at < HINT_MS) return { kind: 'hint', text: hint.text, ok: hint.ok };
  if (!autoTrigger) return { kind: 'needAuto' };
  if (cue) return { kind: 'forCue', name: cue.name || '—' };
  return { kind: 'needCue' };
}

/** Whether a control flashes: pressed on the tablet or picked here less than 450 ms ago. */
export function isLit(
  id: string,
  lit: ReadonlyMap<string, number>,
  picked: { id: string; at: number } | null,
  now: number,
): boolean {
  const at = lit.get(id);
  if (at !== undefined && now - at < LIT_MS) return true;
  return !!picked && picked.id === id && now - picked.at < LIT_MS;
}

/** Whether the panel should re-render soon: a flash, a hint or a pick is still fresh. */
export function somethingFresh(
  lit: ReadonlyMap<string, number>,
  hint: ToscHint | null,
  picked: { at: number } | null,
  now: number,
): boolean {
  if (hint && now - hint.at < HINT_MS) return true;
  if (picked && now - picked.at < LIT_MS) return true;
  for (const at of lit.values()) if (now - at < LIT_MS) return true;
  return false;
}

/** The tablet is connected while its MIDI port is there or it spoke in the last 8 s. */
export function isConnected(present: boolean, lastMsgAt: number, now: number): boolean {
  return present || (lastMsgAt > 0 && now - lastMsgAt < CONNECTED_MS);
}
