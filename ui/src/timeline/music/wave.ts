// What a music clip draws, as plain functions: the bar waveform of clips without a library song,
// the part of the clip the canvas covers, whether the overview is fine enough for the zoom, the
// values of each device column, the note flags and the played share.

import type { SongNoteBlock } from '../../model/types';

/** Columns per second of a song's overview. */
export const OVERVIEW_RATE = 200;
/** The canvas never gets wider than this many device columns. */
export const MAX_DEVICE_COLUMNS = 16000;
/** Zeros added at most to a peak slice that runs past the song. */
const MAX_PAD = 20000;

const oneDecimal = (v: number): string => (Math.round(v * 10) / 10).toFixed(1);

/**
 * Vertical bars of `peaks` across `width` × `height`, as SVG path data: one bar per `step`
 * pixels (8 to 700 bars), each the largest peak of its share of the list.
 */
export function peaksPath(peaks: readonly number[], width: number, height: number, step = 3): string {
  const n = peaks.length;
  if (n === 0 || !(width > 0)) return '';
  const k = Math.max(8, Math.min(700, Math.floor(width / step)));
  const mid = height / 2;
  const parts: string[] = [];
  for (let j = 0; j < k; j += 1) {
    const from = Math.floor((j * n) / k);
    const to = Math.min(n, Math.max(from + 1, Math.floor(((j + 1) * n) / k)));
    let peak = 0;
    for (let i = from; i < to; i += 1) if (peaks[i] > peak) peak = peaks[i];
    const x = oneDecimal(((j + 0.5) / k) * width);
    const half = Math.max(0.4, (peak * 0.92 * height) / 2);
    parts.push(`M${x} ${oneDecimal(mid - half)}L${x} ${oneDecimal(mid + half)}`);
  }
  return parts.join('');
}

/** A made-up but steady peak list: the same seed gives the same list. */
export function fakePeaks(seed: number, n: number, lo: number, hi: number): number[] {
  let state = (((Math.floor(seed) % 233280) + 233280) % 233280) + 1;
  const random = (): number => {
    state = (state * 9301 + 49297) % 233280;
    return state / 233280;
  };
  const out: number[] = [];
  for (let i = 0; i < n; i += 1) {
    const c = 0.5 + 0.5 * Math.sin((3 * Math.PI * i) / Math.max(1, n - 1) + seed);
    out.push(lo + (hi - lo) * (0.35 * random() + 0.65 * c * c));
  }
  return out;
}

/**
 * The part of a song's peak list (`duration` seconds long) that a clip plays: from `offset`
 * seconds for `seconds`, padded with zeros where the clip runs past the song's end.
 */
export function clipPeakSlice(peaks: readonly number[], offset: number, seconds: number, duration: number | null): number[] {
  if (!(duration !== null && duration > 0)) return peaks.slice();
  const n = peaks.length;
  const from = Math.min(n, Math.floor((offset / duration) * n));
  const to = Math.max(from + 1, Math.min(n, Math.ceil(((offset + seconds) / duration) * n)));
  const slice = peaks.slice(from, to);
  const wanted = Math.max(1, Math.round((seconds / duration) * n));
  const pad = Math.min(MAX_PAD, wanted - slice.length);
  for (let i = 0; i < pad; i += 1) slice.push(0);
  return slice;
}

/** What the bar waveform of a clip without a library song draws. */
export function clipBarPeaks(clip: {
  startFrame: number;
  durationFrames: number;
  peaks: readonly number[] | null;
  audioOffset?: number;
  audioDuration: number | null;
}, fps: number): number[] {
  if (!clip.peaks || clip.peaks.length === 0) {
    return fakePeaks(clip.startFrame + clip.durationFrames + 7, 240, 0.12, 0.95);
  }
  return clipPeakSlice(clip.peaks, clip.audioOffset ?? 0, clip.durationFrames / fps, clip.audioDuration);
}

/** The part of the clip, in its own pixels, that the canvas covers. */
export interface WaveWindow {
  x0: number;
  x1: number;
  /** The clip width the window was taken for. */
  width: number;
  /** The margin around the view: the window moves once an edge would move by half of it. */
  margin: number;
}

/**
 * The window of a clip `width` pixels wide whose left edge is `clipLeft`, for a view from
 * `viewLeft` to `viewRight` (all in one coordinate system) in a scroll area `areaWidth` wide.
 */
export function waveWindow(viewLeft: number, viewRight: number, clipLeft: number, width: number, areaWidth: number): WaveWindow {
  const margin = Math.max(200, areaWidth / 2);
  const x0 = Math.max(0, Math.floor(viewLeft - clipLeft - margin));
  const x1 = Math.min(width, Math.ceil(viewRight - clipLeft + margin));
  return { x0, x1: Math.max(x0, x1), width, margin };
}

/** Whether `next` replaces `current`: first window, other clip width, or an edge moved far enough. */
export function windowMoved(current: WaveWindow | null, next: WaveWindow): boolean {
  if (!current || current.width !== next.width) return true;
  const far = next.margin / 2;
  return Math.abs(next.x0 - current.x0) >= far || Math.abs(next.x1 - current.x1) >= far;
}

/** Device columns of the canvas over a window `pixels` wide. */
export function deviceColumns(pixels: number, ratio: number): number {
  return Math.min(MAX_DEVICE_COLUMNS, Math.max(1, Math.round(pixels * ratio)));
}

/**
 * Whether the overview (200 columns a second) is fine enough for `columns` device columns over
 * `pixels` at `pixelsPerSecond`; otherwise the visible range is read in detail.
 */
export function overviewSuffices(pixels: number, pixelsPerSecond: number, columns: number): boolean {
  return (pixels / pixelsPerSecond) * OVERVIEW_RATE >= 0.75 * columns;
}

/** The song seconds a detail read covers for a window: the clip's offset plus the window's span. */
export function detailRange(offset: number, win: Pick<WaveWindow, 'x0' | 'x1'>, pixelsPerSecond: number): [number, number] {
  return [offset + win.x0 / pixelsPerSecond, offset + win.x1 / pixelsPerSecond];
}

export interface DetailRead {
  t0: number;
  t1: number;
  columns: number;
  bytes: Uint8Array;
}

export interface ColumnSources {
  /** Seconds of the song before the clip's first frame. */
  offset: number;
  x0: number;
  columns: number;
  pixelsPerSecond: number;
  ratio: number;
  /** Song length in seconds when known: columns past it are not drawn. */
  duration: number | null;
  detail: DetailRead | null;
  /** The detail read's range and count this canvas would ask for. */
  wanted: [number, number];
  overview: { rate: number; n: number; data: Uint8Array } | null;
  peaks: readonly number[] | null;
}

const fromSigned = (byte: number): number => (byte > 127 ? byte - 256 : byte) / 127;

/** Whether a detail read is the one for this range (to 1e-6 s) and column count. */
export function detailMatches(
  detail: DetailRead | null,
  wanted: readonly [number, number],
  columns: number,
): detail is DetailRead {
  return (
    !!detail &&
    detail.columns === columns &&
    Math.abs(detail.t0 - wanted[0]) <= 1e-6 &&
    Math.abs(detail.t1 - wanted[1]) <= 1e-6 &&
    detail.bytes.length >= columns * 3
  );
}

/**
 * Per device column min, max and rms (three numbers a column, NaN where nothing is drawn): from
 * the detail read when it is the one wanted, else the overview, else the clip's peak list.
 */
export function waveColumns(src: ColumnSources): Float32Array {
  const { columns, ratio, pixelsPerSecond, offset, duration } = src;
  const out = new Float32Array(columns * 3).fill(Number.NaN);
  const detail = detailMatches(src.detail, src.wanted, columns) ? src.detail.bytes : null;
  const perColumn = 1 / (pixelsPerSecond * ratio);
  const overview = src.overview;
  const peaks = src.peaks && src.peaks.length > 0 ? src.peaks : null;
  const peakSpan = duration !== null && duration > 0 ? duration : null;
  for (let j = 0; j < columns; j += 1) {
    const t = offset + (src.x0 * ratio + j) * perColumn;
    if (duration !== null && t >= duration) break;
    let lo: number;
    let hi: number;
    let rms: number;
    if (detail) {
      lo = fromSigned(detail[j * 3]);
      hi = fromSigned(detail[j * 3 + 1]);
      rms = detail[j * 3 + 2] / 255;
    } else if (overview && overview.n > 0) {
      const from = Math.floor(t * overview.rate);
      const to = Math.min(overview.n, Math.max(from + 1, Math.floor((t + perColumn) * overview.rate)));
      if (from < 0 || from >= overview.n) continue;
      lo = Infinity;
      hi = -Infinity;
      rms = 0;
      for (let b = from; b < to; b += 1) {
        lo = Math.min(lo, fromSigned(overview.data[b * 3]));
        hi = Math.max(hi, fromSigned(overview.data[b * 3 + 1]));
        rms = Math.max(rms, overview.data[b * 3 + 2] / 255);
      }
    } else if (peaks && peakSpan !== null) {
      const index = Math.floor((t / peakSpan) * peaks.length);
      if (index < 0 || index >= peaks.length) continue;
      hi = peaks[index];
      lo = -hi;
      rms = 0.55 * hi;
    } else {
      continue;
    }
    if (!(hi > lo)) continue;
    out[j * 3] = lo;
    out[j * 3 + 1] = hi;
    out[j * 3 + 2] = rms;
  }
  return out;
}

/** The red, green and blue of a CSS colour text, or the waveform's own blue when unreadable. */
export function rgbOf(color: string): [number, number, number] {
  const numbers = color.match(/-?\d+(\.\d+)?/g);
  if (!numbers || numbers.length < 3) return [120, 200, 255];
  return [Number(numbers[0]), Number(numbers[1]), Number(numbers[2])];
}

/** `rgb` mixed toward white by `k`, as "r, g, b". */
export function tint(rgb: readonly [number, number, number], k: number): string {
  return rgb.map((c) => Math.round(c + (255 - c) * k)).join(', ');
}

export interface NoteMark {
  kind: 'block' | 'item';
  x: number;
  /** The full text, shown as the flag's title. */
  text: string;
  /** What the flag shows: the text when there is room, else "•". */
  label: string;
  /** The flag's widest extent in pixels. */
  maxWidth: number;
}

/** Flags of a song's notes inside a clip `width` pixels wide that starts `offset` seconds in. */
export function noteMarks(
  notes: readonly SongNoteBlock[] | undefined,
  offset: number,
  fps: number,
  zoom: number,
  width: number,
): NoteMark[] {
  const raw: Omit<NoteMark, 'label' | 'maxWidth'>[] = [];
  const place = (kind: NoteMark['kind'], t: number | null, text: string) => {
    if (t === null || typeof t !== 'number' || !Number.isFinite(t)) return;
    const x = (t - offset) * fps * zoom;
    if (x < 0 || x > width) return;
    raw.push({ kind, x, text });
  };
  for (const block of notes ?? []) {
    place('block', block.t, block.text);
    for (const item of block.children ?? []) {
      const text = block.text && item.text ? `${block.text} › ${item.text}` : block.text || item.text;
      place('item', item.t, text);
    }
  }
  raw.sort((a, b) => a.x - b.x);
  return raw.map((mark, i) => {
    const gap = (i + 1 < raw.length ? raw[i + 1].x : width) - mark.x;
    return {
      ...mark,
      label: gap > 24 ? mark.text : '•',
      maxWidth: Math.max(10, Math.min(160, gap - 3)),
    };
  });
}

/** The played share of a clip at `frame`, in steps of 0.1 percent. */
export function playedShare(frame: number, start: number, length: number): number {
  const share = Math.min(1, Math.max(0, (frame - start) / Math.max(1, length)));
  return Math.round(share * 1000) / 1000;
}
