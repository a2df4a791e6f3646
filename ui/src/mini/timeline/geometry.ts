// The mini timeline's arithmetic, apart from the canvas and the DOM: the layout of the view,
// zoom steps and their stored form, hit zones, snapping and the maths of moves and trims.
// Every length is in device pixels, every time in frames unless a name says seconds.

import type { Id, MiniClip, MiniLane } from '../types';

/** Zoom presets of the buttons, in seconds, widest first. */
export const ZOOM_PRESETS = [120, 60, 30, 20, 10] as const;
/** What an old stored zoom (an index, no ".s" marker) points into; 0 = whole folder. */
const STORED_ZOOM_INDEX = [0, 120, 60, 30, 20, 10] as const;

export const ZOOM_KEY = 'orvl.mini.zoom';
export const ZOOM_SECONDS_KEY = `${ZOOM_KEY}.s`;

/** The lanes shown when the folder has none of its own. */
export const DEFAULT_LANES: readonly MiniLane[] = [
  { id: '', n: 'V1', k: 'v', lk: false },
  { id: '', n: 'A1', k: 'a', lk: false },
];

/** Ruler steps in seconds, the first with wide enough spacing wins. */
const RULER_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200];

export function clamp(value: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, value));
}

/** Whole frames per second of the view, at least 1. */
export function wholeRate(fps: number): number {
  return Math.max(1, Math.round(fps));
}

// ---- zoom ------------------------------------------------------------------------------------

/** "+": the largest preset below the current span; whole folder (0) goes to the widest preset. */
export function zoomIn(seconds: number): number {
  if (seconds <= 0) return ZOOM_PRESETS[0];
  const below = ZOOM_PRESETS.filter((p) => p < seconds);
  return below.length > 0 ? Math.max(...below) : seconds;
}

/** "−": the smallest preset above the current span; past the widest, the whole folder. */
export function zoomOut(seconds: number): number {
  if (seconds <= 0) return 0;
  const above = ZOOM_PRESETS.filter((p) => p > seconds);
  return above.length > 0 ? Math.min(...above) : 0;
}

export function canZoomOut(seconds: number): boolean {
  return seconds > 0;
}

/** The stored zoom: seconds when marked so, else an index into the old presets. */
export function parseStoredZoom(value: string | null, marked: string | null): number {
  if (value === null) return 0;
  const n = Number(value);
  if (!Number.isFinite(n)) return 0;
  if (marked !== 'true') return Number.isInteger(n) && n >= 0 && n < STORED_ZOOM_INDEX.length ? STORED_ZOOM_INDEX[n] : 0;
  return n > 0 ? clamp(n, 2, 3600) : 0;
}

export function readStoredZoom(storage: Pick<Storage, 'getItem'>): number {
  try {
    return parseStoredZoom(storage.getItem(ZOOM_KEY), storage.getItem(ZOOM_SECONDS_KEY));
  } catch {
    return 0;
  }
}

export function storeZoom(storage: Pick<Storage, 'setItem'>, seconds: number): void {
  try {
    storage.setItem(ZOOM_KEY, String(seconds));
    storage.setItem(ZOOM_SECONDS_KEY, 'true');
  } catch {
    // Storage full or refused: the zoom only lasts this session.
  }
}

/**
 * Ctrl/Cmd+wheel: the new span in seconds (0 = whole folder) from the current one
 * (`seconds`, 0 = whole folder) and the fit span in frames.
 */
export function wheelZoom(seconds: number, fitFrames: number, rate: number, dy: number): number {
  const fitSeconds = fitFrames / rate;
  const current = seconds > 0 ? seconds : fitSeconds;
  const next = current * Math.exp(clamp(dy, -60, 60) * 0.0035);
  if (next >= fitSeconds * 0.98) return 0;
  return Math.max(2, Math.round(next * 10) / 10);
}

// ---- layout ----------------------------------------------------------------------------------

export interface LayoutInput {
  /** Canvas size in device pixels. */
  width: number;
  height: number;
  dpr: number;
  /** Page font size in CSS pixels. */
  fontSize: number;
  fps: number;
  laneCount: number;
  /** Greatest end of the visible clips, frames. */
  contentEnd: number;
  /** Zoom in seconds, 0 = whole folder. */
  zoom: number;
  /** View start set by hand (frames), or null to follow the playhead. */
  pan: number | null;
  playhead: number;
}

export interface Layout {
  /** Font size in device pixels. */
  s: number;
  labelW: number;
  rulerH: number;
  laneH: number;
  rate: number;
  fit: number;
  span: number;
  ppf: number;
  viewStart: number;
}

export function layout(input: LayoutInput): Layout {
  const s = input.fontSize * input.dpr;
  const labelW = Math.round(3.2 * s);
  const rulerH = Math.round(1.45 * s);
  const laneH = Math.max(1.2 * s, (input.height - rulerH) / Math.max(1, input.laneCount));
  const rate = wholeRate(input.fps);
  const fit = Math.max(10 * rate, input.contentEnd + 2 * rate);
  const span = input.zoom > 0 ? input.zoom * rate : fit;
  const ppf = Math.max(1e-6, input.width - labelW) / span;
  let viewStart = 0;
  if (input.zoom > 0) viewStart = Math.max(-rate, input.pan ?? input.playhead - span / 2);
  return { s, labelW, rulerH, laneH, rate, fit, span, ppf, viewStart };
}

/** The ruler's step in seconds: the first whose spacing is at least 4.6 font sizes. */
export function rulerStep(ppf: number, rate: number, s: number): number {
  return RULER_STEPS.find((step) => step * rate * ppf >= 4.6 * s) ?? RULER_STEPS[RULER_STEPS.length - 1];
}

/** MM:SS, from one hour on HH:MM:SS. */
export function rulerLabel(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, '0');
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const sec = whole % 60;
  return h > 0 ? `${two(h)}:${two(m)}:${two(sec)}` : `${two(m)}:${two(sec)}`;
}

/** The lane a clip is drawn on: its own, else the last lane for music and the first for the rest. */
export function clipLane(clip: Pick<MiniClip, 'ln' | 'music'>, laneCount: number): number {
  if (clip.ln >= 0) return clip.ln;
  return clip.music ? laneCount - 1 : 0;
}

// ---- hit geometry ----------------------------------------------------------------------------

export interface ClipRect {
  id: Id;
  x: number;
  y: number;
  w: number;
  h: number;
  lane: number;
}

/** What the drawing used, for the hit tests of the pointer. */
export interface TimelineGeometry {
  labelW: number;
  rulerH: number;
  laneH: number;
  ppf: number;
  viewStart: number;
  dpr: number;
  span: number;
  width: number;
  height: number;
  /** In drawing order: the last one is on top. */
  clips: ClipRect[];
  lanes: number;
  playheadX: number;
  fit: number;
  /** Font size in device pixels. */
  s: number;
}

export type Zone = 'l' | 'r' | 'move';

/** Width of a clip's edge grip: min(width / 3, max(6 device pixels, 0.45 × font × ratio)). */
export function edgeZone(width: number, fontSize: number, dpr: number): number {
  return Math.min(width / 3, Math.max(6, 0.45 * fontSize * dpr));
}

export function zoneAt(rect: ClipRect, x: number, fontSize: number, dpr: number): Zone {
  const grip = edgeZone(rect.w, fontSize, dpr);
  if (x - rect.x <= grip) return 'l';
  if (rect.x + rect.w - x <= grip) return 'r';
  return 'move';
}

/** The topmost clip under the point. */
export function clipAt(geom: TimelineGeometry, x: number, y: number): ClipRect | null {
  for (let i = geom.clips.length - 1; i >= 0; i--) {
    const r = geom.clips[i];
    if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) return r;
  }
  return null;
}

/** The lane under a height, or -1 outside the lanes. */
export function laneAt(geom: Pick<TimelineGeometry, 'rulerH' | 'laneH' | 'lanes'>, y: number): number {
  if (y < geom.rulerH) return -1;
  const lane = Math.floor((y - geom.rulerH) / geom.laneH);
  return lane >= 0 && lane < geom.lanes ? lane : -1;
}

/** The frame under an x, never before 0. */
export function frameAt(geom: Pick<TimelineGeometry, 'labelW' | 'ppf' | 'viewStart'>, x: number): number {
  return Math.max(0, Math.round(geom.viewStart + (Math.max(x, geom.labelW) - geom.labelW) / geom.ppf));
}

/** Rectangles overlap or touch. */
export function touches(a: { x: number; y: number; w: number; h: number }, b: { x: number; y: number; w: number; h: number }) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

// ---- snapping --------------------------------------------------------------------------------

/** Snap radius in frames: 8 device pixels, at least one frame. */
export function snapRadius(ppf: number): number {
  return Math.max(1, 8 / ppf);
}

/** The nearest target within the radius (a later target wins a tie), rounded; null when none. */
export function snap(value: number, targets: readonly number[], radius: number): number | null {
  let best: number | null = null;
  let bestDist = Infinity;
  for (const target of targets) {
    const dist = Math.abs(target - value);
    if (dist <= radius && dist <= bestDist) {
      best = target;
      bestDist = dist;
    }
  }
  return best === null ? null : Math.round(best);
}

// ---- moves and trims -------------------------------------------------------------------------

/** A dragged clip as it was when the drag started. */
export interface DragStart {
  id: Id;
  start: number;
  dur: number;
  lane: number;
  ao: number;
  music: boolean;
}

export interface DragResult {
  start: number;
  dur: number;
  lane: number;
  ao: number;
}

/** The lane kind a clip belongs on. */
function kindOf(clip: Pick<DragStart, 'music'>): 'a' | 'v' {
  return clip.music ? 'a' : 'v';
}

function unchanged(c: DragStart): DragResult {
  return { start: c.start, dur: c.dur, lane: c.lane, ao: c.ao };
}

export interface MoveContext {
  lanes: readonly MiniLane[];
  /** Lane under the pointer, -1 outside. */
  pointerLane: number;
  /** Snap targets (playhead, other clips' edges) and radius, frames. */
  targets: readonly number[];
  radius: number;
}

/** One clip moved by `delta` frames: start snapped (else its end), lane under the pointer when it fits. */
export function moveOne(c: DragStart, delta: number, ctx: MoveContext): DragResult {
  let start = Math.max(0, Math.round(c.start + delta));
  const snapped = snap(start, ctx.targets, ctx.radius);
  if (snapped !== null) start = Math.max(0, snapped);
  else {
    const end = snap(start + c.dur, ctx.targets, ctx.radius);
    if (end !== null) start = Math.max(0, end - c.dur);
  }
  const target = ctx.lanes[ctx.pointerLane];
  const lane = target && target.k === kindOf(c) && !target.lk ? ctx.pointerLane : c.lane;
  return { start, dur: c.dur, lane, ao: c.ao };
}

/**
 * Several clips moved together: one delta that keeps every start at 0 or later, no snapping;
 * lanes shift by the pointer's step among the lanes of the grabbed clip's kind, as far as every
 * clip stays within lanes of its own kind; a clip whose new lane is locked keeps its own.
 */
export function moveMany(clips: readonly DragStart[], grabbed: DragStart, delta: number, ctx: MoveContext): Map<Id, DragResult> {
  const smallest = Math.min(...clips.map((c) => c.start));
  const d = Math.max(-smallest, Math.round(delta));
  const ofKind = (k: 'a' | 'v') => ctx.lanes.flatMap((lane, i) => (lane.k === k ? [i] : []));
  const lanesOf = { a: ofKind('a'), v: ofKind('v') };
  let shift = 0;
  const pointer = ctx.lanes[ctx.pointerLane];
  const kind = kindOf(grabbed);
  if (pointer && pointer.k === kind) {
    const from = lanesOf[kind].indexOf(grabbed.lane);
    if (from >= 0) shift = lanesOf[kind].indexOf(ctx.pointerLane) - from;
  }
  for (const c of clips) {
    const own = lanesOf[kindOf(c)];
    const i = own.indexOf(c.lane);
    if (i < 0) continue;
    shift = clamp(shift, -i, own.length - 1 - i);
  }
  const out = new Map<Id, DragResult>();
  for (const c of clips) {
    const own = lanesOf[kindOf(c)];
    const i = own.indexOf(c.lane);
    let lane = c.lane;
    if (i >= 0 && shift !== 0) {
      const next = own[i + shift];
      if (next !== undefined && !ctx.lanes[next].lk) lane = next;
    }
    out.set(c.id, { start: c.start + d, dur: c.dur, lane, ao: c.ao });
  }
  return out;
}

/** Right edge: one clip snaps its end; several just change their lengths. */
export function trimRight(c: DragStart, delta: number, one: boolean, ctx: Pick<MoveContext, 'targets' | 'radius'>): DragResult {
  if (!one) return { ...unchanged(c), dur: Math.max(1, c.dur + Math.round(delta)) };
  const raw = c.start + Math.max(1, Math.round(c.dur + delta));
  const end = snap(raw, ctx.targets, ctx.radius) ?? raw;
  return { ...unchanged(c), dur: Math.max(1, end - c.start) };
}

/**
 * Left edge: the start moves, the end stays; never past the last frame, before 0 or, for a song,
 * before its beginning; a song's audio offset follows the start.
 */
export function trimLeft(
  c: DragStart,
  delta: number,
  one: boolean,
  fps: number,
  ctx: Pick<MoveContext, 'targets' | 'radius'>,
): DragResult {
  const lo = c.music ? Math.max(0, c.start - Math.floor(c.ao * fps)) : 0;
  const hi = c.start + c.dur - 1;
  let start = Math.round(c.start + delta);
  if (one) start = snap(start, ctx.targets, ctx.radius) ?? start;
  start = clamp(start, lo, Math.max(lo, hi));
  const change = start - c.start;
  const ao = c.music ? Math.max(0, c.ao + change / fps) : c.ao;
  return { start, dur: Math.max(1, c.dur - change), lane: c.lane, ao };
}
