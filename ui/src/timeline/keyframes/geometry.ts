// The keyframe editor's arithmetic: where a point of a clip's curve is drawn, which value a
// pointer position means, how values are written, how large points are, and which readouts
// fit into the two text rows. Pure functions over plain numbers, so the component stays a thin
// layer of events and drawing.

import type { OscValueSpec } from '../../catalogue';
import type { Keyframe } from '../../model/types';

/** The value spec the editor needs; an address spec's value of kind "float" or "int" fits. */
export type KeyframeValueSpec = Pick<OscValueSpec, 'kind' | 'min' | 'max' | 'def' | 'unit'>;

/** A value spec with its range and default settled to numbers. */
export interface ValueRange {
  isInt: boolean;
  min: number;
  max: number;
  /** max − min, or 1 for an empty range, so that a fraction always has a scale. */
  span: number;
  def: number;
  unit: string;
}

/** The smallest editor height; below it points could not be told apart from the curve. */
export const MIN_EDITOR_HEIGHT_PX = 14;
/** The clip's label and badges keep the top of the lane. */
export const EDITOR_LANE_MARGIN_PX = 12;
/** Edge padding inside the editor: a point at t 0 or at the range's top is not cut off. */
const PAD_PX = 2;
/** A new point keeps clear of the clip's ends, where the first and last point sit. */
export const INSERT_T_MIN = 0.005;
export const INSERT_T_MAX = 0.995;
/** No two points closer than this fraction: a double-click there adds nothing, a drag stops. */
export const POINT_GAP_T = 0.002;
/** Baselines of the two readout rows, from the editor's top. */
export const READOUT_ROW_Y_PX = [19, 32] as const;
/** Points right of this fraction put their readout to their left, so it stays inside the clip. */
const READOUT_FLIP_T = 0.82;
/** Smallest gap between two readouts on one row. */
const READOUT_GAP_PX = 3;

export function valueRange(spec: KeyframeValueSpec): ValueRange {
  const min = Number.isFinite(spec.min) ? (spec.min as number) : 0;
  const max = Number.isFinite(spec.max) ? (spec.max as number) : 1;
  const span = max - min === 0 ? 1 : max - min;
  const def = typeof spec.def === 'number' && Number.isFinite(spec.def) ? spec.def : min;
  return { isInt: spec.kind === 'int', min, max, span, def, unit: spec.unit ?? '' };
}

/** The editor's height inside a lane of `laneHeight` pixels. */
export function editorHeight(laneHeight: number): number {
  return Math.max(MIN_EDITOR_HEIGHT_PX, laneHeight - EDITOR_LANE_MARGIN_PX);
}

export function xOfT(t: number, width: number): number {
  return PAD_PX + t * Math.max(1, width - 2 * PAD_PX);
}

export function yOfV(v: number, range: ValueRange, height: number): number {
  return PAD_PX + (1 - (v - range.min) / range.span) * Math.max(2, height - 2 * PAD_PX);
}

/** Decimals a value of this range is written and rounded with. */
export function displayDecimals(range: ValueRange): number {
  if (range.isInt) return 0;
  if (range.span <= 1.0001) return 4;
  if (range.span >= 1000) return 1;
  if (range.span >= 100) return 2;
  return 3;
}

export function formatValue(v: number, range: ValueRange): string {
  return v.toFixed(displayDecimals(range)) + range.unit;
}

const clamp = (x: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, x));

/** The editor's box in client coordinates, as measured at a press. */
export interface EditorBox {
  left: number;
  top: number;
  width: number;
}

/** The clip fraction under a client x. */
export function tAtClientX(clientX: number, box: EditorBox): number {
  return clamp((clientX - box.left - PAD_PX) / Math.max(1, box.width - 2 * PAD_PX), 0, 1);
}

/** The value under a client y, rounded as it is written. */
export function vAtClientY(clientY: number, box: EditorBox, height: number, range: ValueRange): number {
  const f = 1 - clamp((clientY - box.top - PAD_PX) / Math.max(2, height - 2 * PAD_PX), 0, 1);
  const v = range.min + f * range.span;
  if (range.isInt) return Math.round(v);
  const scale = 10 ** displayDecimals(range);
  return Math.round(v * scale) / scale;
}

/** The points drawn for a clip: its own sorted by t, or the two default ends when it has none. */
export function shownPoints(stored: readonly Keyframe[] | undefined | null, range: ValueRange): Keyframe[] {
  if (!stored || stored.length === 0) {
    return [
      { t: 0, v: range.def },
      { t: 1, v: range.def },
    ];
  }
  return [...stored].sort((a, b) => a.t - b.t);
}

/** The points after a double-click at fraction t with value v, or null when nothing is added. */
export function withInsertedPoint(
  points: readonly Keyframe[],
  t: number,
  v: number,
): { points: Keyframe[]; index: number } | null {
  const at = clamp(t, INSERT_T_MIN, INSERT_T_MAX);
  // The slack keeps a point exactly 0.002 away (as a drag leaves it) counted as near.
  if (points.some((p) => Math.abs(p.t - at) <= POINT_GAP_T + 1e-9)) return null;
  const point = { t: at, v };
  const next = [...points, point].sort((a, b) => a.t - b.t);
  return { points: next, index: next.indexOf(point) };
}

/**
 * The points of the press with point `index` moved to (t, v): the ends keep their fraction,
 * a middle point stays between its neighbours as they were at the press.
 */
export function withDraggedPoint(pressed: readonly Keyframe[], index: number, t: number, v: number): Keyframe[] {
  const last = pressed.length - 1;
  let at: number;
  if (index === 0) at = 0;
  else if (index === last) at = 1;
  else at = clamp(t, pressed[index - 1].t + POINT_GAP_T, pressed[index + 1].t - POINT_GAP_T);
  return pressed.map((p, i) => (i === index ? { t: at, v } : p));
}

/** The point radius of an editor `height` pixels high. */
export function pointRadius(height: number): number {
  return Math.max(5, Math.min(11, Math.floor(height / 3.6)));
}

export type PointLook = 'selected' | 'hovered' | 'plain';

/** Horizontal room per point; crowded points are drawn smaller. */
export function pointSpacing(width: number, count: number): number {
  return width / Math.max(1, count - 1);
}

export function drawnRadius(look: PointLook, height: number, width: number, count: number): number {
  const m = pointRadius(height);
  if (look === 'selected') return m;
  if (look === 'hovered') return Math.max(4.5, m - 1);
  const spacing = pointSpacing(width, count);
  const dense = spacing < 2.4 * m;
  return dense ? Math.max(2.5, Math.min(m - 1.5, spacing / 2.6)) : Math.max(4, m - 1.5);
}

/** The invisible circle around a point that takes presses. */
export function hitRadius(drawn: number): number {
  return Math.max(24, drawn + 16);
}

/** How far from a point the pointer may be for the point to count as hovered. */
export function hoverRadius(height: number): number {
  return Math.max(26, pointRadius(height) + 16);
}

/** A drawn point's centre, kept inside the editor by its radius. */
export function pointCentre(
  p: Keyframe,
  r: number,
  width: number,
  height: number,
  range: ValueRange,
): { x: number; y: number } {
  const keep = (c: number, size: number): number => (size > 2 * r ? clamp(c, r, size - r) : size / 2);
  return { x: keep(xOfT(p.t, width), width), y: keep(yOfV(p.v, range, height), height) };
}

/** The index of the point nearest to (x, y) in editor pixels within `radius`, or -1. */
export function nearestPoint(
  points: readonly Keyframe[],
  x: number,
  y: number,
  radius: number,
  width: number,
  height: number,
  range: ValueRange,
): number {
  let best = -1;
  let bestDistance = radius;
  points.forEach((p, i) => {
    const d = Math.hypot(xOfT(p.t, width) - x, yOfV(p.v, range, height) - y);
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

export interface Readout {
  index: number;
  text: string;
  /** Left edge of the text in editor pixels. */
  left: number;
  row: 0 | 1;
  /** Selected or hovered: written larger. */
  strong: boolean;
}

/**
 * The value readouts that fit, left to right over two rows. Each takes the row that ends
 * further left and moves to the other when it would touch the row's last readout; a readout
 * fitting neither row is left out, except the selected or hovered point's, which goes on the
 * first row regardless.
 */
export function readoutRows(
  points: readonly Keyframe[],
  width: number,
  range: ValueRange,
  isStrong: (index: number) => boolean,
): Readout[] {
  const ends = [-Infinity, -Infinity];
  const out: Readout[] = [];
  points.forEach((p, index) => {
    const strong = isStrong(index);
    const text = formatValue(p.v, range);
    const estimated = text.length * (strong ? 6.8 : 5.9) + 10;
    const x = xOfT(p.t, width);
    const left = p.t > READOUT_FLIP_T ? x + PAD_PX - estimated : x - PAD_PX;
    const first: 0 | 1 = ends[1] < ends[0] ? 1 : 0;
    const other: 0 | 1 = first === 0 ? 1 : 0;
    let row: 0 | 1 | null = null;
    if (left >= ends[first] + READOUT_GAP_PX) row = first;
    else if (left >= ends[other] + READOUT_GAP_PX) row = other;
    else if (strong) row = 0;
    if (row === null) return;
    ends[row] = left + estimated;
    out.push({ index, text, left, row, strong });
  });
  return out;
}
