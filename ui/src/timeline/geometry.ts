// The timeline's geometry as pure functions of plain values: the label column, the ruler, the
// content width, wheel zoom and lane height, zoom anchoring, the visible range, lean mode, the
// clips a lane keeps, overlap markers and the marquee. The view passes the measured sizes and
// the time in; nothing here reads the DOM or the clock.

import { formatHms } from '../model/timecode';
import type { Clip } from '../model/types';

export const SPACER_H = 16;
/** Pixels of margin right of the last frame. */
export const CONTENT_MARGIN_PX = 64;
/** Initial visible range and scroll area width, before the first measurement. */
export const INITIAL_RANGE = { x0: 0, x1: 4000 } as const;
export const INITIAL_WIDTH = 1200;

export const ZOOM_MIN = 0.05;
export const ZOOM_MAX = 80;
export const LANE_MIN = 36;
export const LANE_MAX = 200;

/** How far beyond the view ruler ticks are built, in pixels. */
export const TICK_MARGIN_PX = 600;
/** How far beyond the view a lane keeps its clips, in pixels. */
export const KEEP_MARGIN_PX = 300;
/** How far beyond the view clips count towards lean mode, in pixels. */
export const LEAN_COUNT_MARGIN_PX = 1200;
export const LEAN_ON_ABOVE = 400;
export const LEAN_STAY_ABOVE = 300;
/** Clips narrower than this go to the lean canvas in lean mode. */
export const LEAN_WIDTH_PX = 40;
/** A lane keeps its off-screen selected clips only while it holds at most this many. */
export const KEEP_SELECTED_MAX = 64;
export const STICK_PX = 40;

export const FOLLOW_PAUSE_MS = 4000;

export type Range = { x0: number; x1: number };

const clamp = (value: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, value));

/** Width of the label column for the folder's track names. */
export function labelColumnWidth(names: readonly string[]): number {
  let longest = 2;
  for (const name of names) longest = Math.max(longest, name.length);
  return Math.min(220, Math.max(88, 8 * longest + 56));
}

/** Seconds between two labelled ruler ticks at `pxPerSecond`. */
export function rulerStepSeconds(pxPerSecond: number): number {
  if (pxPerSecond < 2) return 300;
  if (pxPerSecond < 6) return 120;
  if (pxPerSecond < 12) return 60;
  if (pxPerSecond < 40) return 30;
  if (pxPerSecond < 100) return 10;
  if (pxPerSecond < 300) return 5;
  return 1;
}

/** Frames the timeline spans: the last clip end plus 20 s, at least 120 s. */
export function timelineFrames(lastClipEnd: number, fps: number): number {
  const rate = Math.round(fps) || 30;
  return Math.max(lastClipEnd + 20 * rate, 120 * rate);
}

export function contentWidth(frames: number, zoom: number): number {
  return frames * zoom + CONTENT_MARGIN_PX;
}

export type TickKind = 'major' | 'second' | 'minor';

export interface RulerTick {
  frame: number;
  kind: TickKind;
  /** hh:mm:ss on major ticks, the frame within its second on labelled minor ticks, else "". */
  label: string;
}

/** The ruler's ticks around the visible range [x0, x1] (content pixels). */
export function rulerTicks(zoom: number, fps: number, range: Range, frames: number): RulerTick[] {
  const rate = Math.round(fps) || 30;
  const pxPerSecond = zoom * rate;
  const step = rulerStepSeconds(pxPerSecond);
  const first = Math.max(0, Math.floor((range.x0 - TICK_MARGIN_PX) / zoom));
  const last = Math.min(frames, Math.ceil((range.x1 + TICK_MARGIN_PX) / zoom));
  const ticks: RulerTick[] = [];
  const seconds = pxPerSecond >= 5 && step > 1;
  const minor = zoom >= 4;
  const minorLabels = zoom >= 14;

  if (minor) {
    for (let f = first; f <= last; f += 1) {
      const within = f % rate;
      if (within !== 0) {
        ticks.push({ frame: f, kind: 'minor', label: minorLabels ? String(within) : '' });
        continue;
      }
      const second = f / rate;
      if (second % step === 0) ticks.push({ frame: f, kind: 'major', label: formatHms(f, rate) });
      else if (seconds) ticks.push({ frame: f, kind: 'second', label: '' });
    }
    return ticks;
  }

  // Below 4 px per frame only whole seconds carry ticks: walk them, not the frames.
  const stride = seconds ? 1 : step;
  const firstSecond = Math.ceil(first / rate / stride) * stride;
  for (let second = firstSecond; second * rate <= last; second += stride) {
    const f = second * rate;
    if (second % step === 0) ticks.push({ frame: f, kind: 'major', label: formatHms(f, rate) });
    else ticks.push({ frame: f, kind: 'second', label: '' });
  }
  return ticks;
}

/** Pixel deltas of a wheel event (line-mode deltas count 16 pixels a line). */
export function wheelPixels(event: { deltaX: number; deltaY: number; deltaMode: number }): { dx: number; dy: number } {
  const scale = event.deltaMode === 1 ? 16 : 1;
  return { dx: event.deltaX * scale, dy: event.deltaY * scale };
}

export function wheelZoom(zoom: number, dy: number): number {
  return clamp(zoom * Math.exp(-0.0035 * clamp(dy, -60, 60)), ZOOM_MIN, ZOOM_MAX);
}

export function wheelLaneHeight(height: number, dy: number): number {
  return clamp(height - 0.25 * dy, LANE_MIN, LANE_MAX);
}

/** Horizontal scroll of a plain wheel turn. */
export function wheelScroll(dx: number, dy: number): number {
  return 0.6 * (Math.abs(dx) > Math.abs(dy) ? dx : dy);
}

export interface ZoomAnchor {
  playhead: number;
  from: number;
  to: number;
  scrollLeft: number;
  viewWidth: number;
  labelWidth: number;
  /** The view is following the playhead. */
  following: boolean;
}

/**
 * The scroll position after a zoom: the playhead stays where it was on screen, or lands in the
 * middle when it was off-screen or the view follows it.
 */
export function anchoredScroll(z: ZoomAnchor): number {
  const width = Math.max(1, z.viewWidth - z.labelWidth);
  let at = z.playhead * z.from - z.scrollLeft;
  if (at < 0 || at > width || z.following) at = width / 2;
  return Math.max(0, z.playhead * z.to - at);
}

/** The content pixels a scroll area shows at `scrollLeft`. */
export function visibleRange(scrollLeft: number, viewWidth: number, labelWidth: number): Range {
  return { x0: scrollLeft, x1: scrollLeft + Math.max(0, viewWidth - labelWidth) };
}

/**
 * The range the lanes render: it moves only when an edge moved by `step` pixels or more, so a
 * slow scroll re-renders the lanes every few frames instead of every frame.
 */
export function steppedRange(current: Range, wanted: Range, step: number): Range {
  if (Math.abs(wanted.x0 - current.x0) >= step || Math.abs(wanted.x1 - current.x1) >= step) return wanted;
  return current;
}

export function leanModeAfter(on: boolean, count: number): boolean {
  return count > LEAN_ON_ABOVE || (on && count > LEAN_STAY_ABOVE);
}

type Extent = Pick<Clip, 'startFrame' | 'durationFrames'>;

/** Whether the clip's pixels meet [lo, hi]. */
export function clipMeets(clip: Extent, zoom: number, lo: number, hi: number): boolean {
  const left = clip.startFrame * zoom;
  const right = left + Math.max(6, clip.durationFrames * zoom);
  return right >= lo && left <= hi;
}

/** Clips of the folder around the view that decide lean mode. */
export function leanCount(clips: readonly Extent[], zoom: number, range: Range): number {
  const lo = range.x0 - LEAN_COUNT_MARGIN_PX;
  const hi = range.x1 + LEAN_COUNT_MARGIN_PX;
  let count = 0;
  for (const clip of clips) if (clipMeets(clip, zoom, lo, hi)) count += 1;
  return count;
}

export interface KeepRules {
  zoom: number;
  range: Range;
  selectedClipId: string | null;
  selected: ReadonlySet<string>;
  dragging: ReadonlySet<string>;
}

/** The clips of one lane that are drawn: around the view, plus the ones a gesture needs. */
export function keptClips<C extends Extent & { id: string }>(laneClips: readonly C[], rules: KeepRules): C[] {
  let selectedHere = 0;
  for (const clip of laneClips) if (rules.selected.has(clip.id)) selectedHere += 1;
  const keepSelected = selectedHere <= KEEP_SELECTED_MAX;
  const lo = rules.range.x0 - KEEP_MARGIN_PX;
  const hi = rules.range.x1 + KEEP_MARGIN_PX;
  return laneClips.filter(
    (clip) =>
      clip.id === rules.selectedClipId ||
      rules.dragging.has(clip.id) ||
      (keepSelected && rules.selected.has(clip.id)) ||
      clipMeets(clip, rules.zoom, lo, hi),
  );
}

/**
 * A lane's clips ordered by start frame, so that the clips around the view are found without
 * walking the whole lane: a zoom or scroll frame then costs what is in view, not what the lane
 * holds. Built once per clip list (`startIndexOf`).
 */
export interface StartIndex<C extends Extent & { id: string }> {
  clips: readonly C[];
  /** Positions in `clips` by start frame; clips without a finite start (never drawn) left out. */
  byStart: number[];
  /** The start frame of each entry of `byStart`. */
  starts: Float64Array;
  /** The longest duration: how far before the view a clip may start and still reach into it. */
  longest: number;
  /** Each clip's position by id, made on the first look-up (a dragged lane's list is new each frame). */
  position: Map<string, number> | null;
}

export function startIndex<C extends Extent & { id: string }>(clips: readonly C[]): StartIndex<C> {
  const byStart: number[] = [];
  let longest = 0;
  let ordered = true;
  let previous = -Infinity;
  for (let i = 0; i < clips.length; i += 1) {
    const { startFrame, durationFrames } = clips[i];
    if (!Number.isFinite(startFrame)) continue;
    byStart.push(i);
    if (startFrame < previous) ordered = false;
    previous = startFrame;
    if (durationFrames > longest) longest = durationFrames;
  }
  // Lanes are mostly built in time order already: then there is nothing to sort.
  if (!ordered) byStart.sort((a, b) => clips[a].startFrame - clips[b].startFrame || a - b);
  const starts = new Float64Array(byStart.length);
  for (let k = 0; k < byStart.length; k += 1) starts[k] = clips[byStart[k]].startFrame;
  return { clips, byStart, starts, longest, position: null };
}

/** The position of the clip with `id` in the indexed list, if it is there. */
export function positionOf(index: StartIndex<Extent & { id: string }>, id: string): number | undefined {
  if (!index.position) {
    const position = new Map<string, number>();
    index.clips.forEach((clip, i) => position.set(clip.id, i));
    index.position = position;
  }
  return index.position.get(id);
}

const startIndexes = new WeakMap<readonly object[], StartIndex<Extent & { id: string }>>();

/** The start index of a clip list, kept while the list (the same array) lives. */
export function startIndexOf<C extends Extent & { id: string }>(clips: readonly C[]): StartIndex<C> {
  let index = startIndexes.get(clips);
  if (!index) {
    index = startIndex(clips);
    startIndexes.set(clips, index);
  }
  return index as StartIndex<C>;
}

/** Calls `visit` with the position of each indexed clip whose pixels meet [lo, hi] (as `clipMeets` says). */
function eachMeeting(
  index: StartIndex<Extent & { id: string }>,
  zoom: number,
  lo: number,
  hi: number,
  visit: (position: number) => void,
): void {
  const { clips, byStart, starts } = index;
  if (!(zoom > 0 && Number.isFinite(zoom))) {
    clips.forEach((clip, i) => {
      if (clipMeets(clip, zoom, lo, hi)) visit(i);
    });
    return;
  }
  // A frame of slack either way against rounding; clipMeets decides each candidate.
  const first = (lo - Math.max(6, index.longest * zoom)) / zoom - 1;
  const last = hi / zoom + 1;
  let a = 0;
  let b = starts.length;
  while (a < b) {
    const mid = (a + b) >> 1;
    if (starts[mid] < first) a = mid + 1;
    else b = mid;
  }
  for (let k = a; k < starts.length && starts[k] <= last; k += 1) {
    const i = byStart[k];
    if (clipMeets(clips[i], zoom, lo, hi)) visit(i);
  }
}

/** Positions of the indexed clips whose pixels meet [lo, hi] (as `clipMeets` says), in list order. */
export function positionsMeeting(index: StartIndex<Extent & { id: string }>, zoom: number, lo: number, hi: number): number[] {
  const out: number[] = [];
  eachMeeting(index, zoom, lo, hi, (i) => out.push(i));
  return out.sort((x, y) => x - y);
}

/** Positions of the lane's selected clips, in list order. */
export function selectedPositions(index: StartIndex<Extent & { id: string }>, selected: ReadonlySet<string>): number[] {
  const out: number[] = [];
  index.clips.forEach((clip, i) => {
    if (selected.has(clip.id)) out.push(i);
  });
  return out;
}

/**
 * `keptClips` through the lane's start index: the same clips in the same order. `selectedHere`
 * is `selectedPositions` of `rules.selected`, which changes far less often than the view.
 */
export function keptIndexedClips<C extends Extent & { id: string }>(
  index: StartIndex<C>,
  selectedHere: readonly number[],
  rules: KeepRules,
): C[] {
  const positions = positionsMeeting(index, rules.zoom, rules.range.x0 - KEEP_MARGIN_PX, rules.range.x1 + KEEP_MARGIN_PX);
  const extra: number[] = [];
  const add = (id: string | null) => {
    const at = id === null ? undefined : positionOf(index, id);
    if (at !== undefined) extra.push(at);
  };
  add(rules.selectedClipId);
  for (const id of rules.dragging) add(id);
  if (selectedHere.length <= KEEP_SELECTED_MAX) extra.push(...selectedHere);
  if (extra.length === 0) return positions.map((i) => index.clips[i]);
  const all = [...new Set([...positions, ...extra])].sort((x, y) => x - y);
  return all.map((i) => index.clips[i]);
}

/** `leanCount` over clips split into indexed lists and a plain rest. */
export function leanCountIndexed(
  indexes: Iterable<StartIndex<Extent & { id: string }>>,
  rest: readonly Extent[],
  zoom: number,
  range: Range,
): number {
  let count = leanCount(rest, zoom, range);
  const counted = () => {
    count += 1;
  };
  for (const index of indexes) eachMeeting(index, zoom, range.x0 - LEAN_COUNT_MARGIN_PX, range.x1 + LEAN_COUNT_MARGIN_PX, counted);
  return count;
}

export interface Overlap {
  start: number;
  end: number;
}

/** The overlapping frames of every pair of clips; tiny ones are left out in crowded lanes. */
export function overlapMarkers(clips: readonly Extent[], zoom: number): Overlap[] {
  const sorted = [...clips].sort((a, b) => a.startFrame - b.startFrame);
  const crowded = sorted.length > 400;
  const out: Overlap[] = [];
  for (let i = 0; i < sorted.length; i += 1) {
    const a = sorted[i];
    const aEnd = a.startFrame + a.durationFrames;
    for (let j = i + 1; j < sorted.length && sorted[j].startFrame < aEnd; j += 1) {
      const b = sorted[j];
      const end = Math.min(aEnd, b.startFrame + b.durationFrames);
      if (end <= b.startFrame) continue;
      if (crowded && (end - b.startFrame) * zoom < 3) continue;
      out.push({ start: b.startFrame, end });
    }
  }
  return out;
}

/**
 * A React key for each marker. Two pairs can share the same frames (a clip overlapped by two
 * longer ones): such markers get numbered keys, since with equal keys React would keep one of
 * them in the page for good, unmoved, and a lane would pile up stale markers while scrolling.
 */
export function overlapKeys(overlaps: readonly Overlap[]): string[] {
  const seen = new Map<string, number>();
  return overlaps.map(({ start, end }) => {
    const base = `${start}-${end}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return n === 0 ? base : `${base}#${n}`;
  });
}

/** Whether a clip keeps its label at the view's left edge. */
export function sticks(clip: Extent, zoom: number, viewLeft: number): boolean {
  const left = clip.startFrame * zoom;
  const right = left + Math.max(6, clip.durationFrames * zoom);
  return Math.abs(left - viewLeft) <= STICK_PX && right > viewLeft;
}

export interface LaneBand {
  id: string;
  top: number;
  height: number;
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Ids of the clips a marquee rectangle (content pixels) meets. */
export function marqueeHits(
  clips: readonly (Extent & { id: string; track: string })[],
  lanes: readonly LaneBand[],
  rect: Rect,
  zoom: number,
): string[] {
  const met = new Set(lanes.filter((l) => l.top <= rect.bottom && l.top + l.height >= rect.top).map((l) => l.id));
  return clips.filter((c) => met.has(c.track) && clipMeets(c, zoom, rect.left, rect.right)).map((c) => c.id);
}

export function normalRect(x0: number, y0: number, x1: number, y1: number): Rect {
  return { left: Math.min(x0, x1), top: Math.min(y0, y1), right: Math.max(x0, x1), bottom: Math.max(y0, y1) };
}
