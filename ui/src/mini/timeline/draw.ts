// The mini timeline's picture: one pass over a 2D context in device pixels, returning the
// geometry the pointer's hit tests use. No DOM and no state: everything it shows comes in.

import { formatTc } from '../../model/timecode';
import type { Id, MiniClip, MiniFolder, MiniLane } from '../types';
import {
  DEFAULT_LANES,
  clipLane,
  layout,
  rulerLabel,
  rulerStep,
  type ClipRect,
  type TimelineGeometry,
} from './geometry';

export const CANVAS_FONTS =
  'Montserrat, "PingFang SC", "Hiragino Sans", "Apple SD Gothic Neo", "Microsoft YaHei", "Yu Gothic UI", ' +
  '"Malgun Gothic", "Noto Sans CJK SC", system-ui, sans-serif';

const COLORS = {
  background: '#07080c',
  labelColumn: '#0a0c12',
  ruler: '#0b0d13',
  tick: '#3a4050',
  rulerText: '#8a93a6',
  laneA: '#0d1017',
  laneB: '#10141c',
  lockedTint: 'rgba(255, 70, 70, 0.10)',
  audio: '#38d8ff',
  video: '#46f0b0',
  playhead: '#ff3b3b',
  selection: '#38d8ff',
  marquee: '#38d8ff',
  startOnlyBar: 'rgba(0, 0, 0, 0.55)',
  text: '#0b0d13',
  tipBack: 'rgba(10, 12, 18, 0.92)',
  tipText: '#ffffff',
};

export interface DrawInput {
  /** Canvas size in device pixels. */
  width: number;
  height: number;
  dpr: number;
  /** Page font size, CSS pixels. */
  fontSize: number;
  fps: number;
  folder: MiniFolder | null;
  selection: ReadonlySet<Id>;
  /** Drag previews by clip id, drawn instead of the published clip. */
  overrides: ReadonlyMap<Id, MiniClip>;
  /** Clips deleted here ahead of the main window: left out. */
  hidden: ReadonlySet<Id>;
  playhead: number;
  /** Seconds, 0 = whole folder. */
  zoom: number;
  pan: number | null;
  /** Device pixels. */
  marquee: { x: number; y: number; w: number; h: number } | null;
  /** While a clip edge is dragged: the clip and its dragged edge. */
  tip: { id: Id; edge: 'l' | 'r' } | null;
}

/** The clips as shown: previews merged in, local deletions left out, selected ones last. */
export function shownClips(input: Pick<DrawInput, 'folder' | 'overrides' | 'hidden' | 'selection'>): MiniClip[] {
  const clips = (input.folder?.clips ?? []).filter((c) => !input.hidden.has(c.id)).map((c) => input.overrides.get(c.id) ?? c);
  const plain = clips.filter((c) => !input.selection.has(c.id));
  const chosen = clips.filter((c) => input.selection.has(c.id));
  return [...plain, ...chosen];
}

export function lanesOf(folder: MiniFolder | null): readonly MiniLane[] {
  return folder?.lanes && folder.lanes.length > 0 ? folder.lanes : DEFAULT_LANES;
}

function font(px: number, weight = 600): string {
  return `${weight} ${Math.max(1, Math.round(px))}px ${CANVAS_FONTS}`;
}

/** The text cut with "…" to fit `max` pixels. */
function fitText(ctx: CanvasRenderingContext2D, text: string, max: number): string {
  if (max <= 0) return '';
  if (ctx.measureText(text).width <= max) return text;
  const chars = Array.from(text);
  let lo = 0;
  let hi = chars.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (ctx.measureText(chars.slice(0, mid).join('') + '…').width <= max) lo = mid;
    else hi = mid - 1;
  }
  return lo > 0 ? chars.slice(0, lo).join('') + '…' : '';
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + w, y, x + w, y + h, radius);
  ctx.arcTo(x + w, y + h, x, y + h, radius);
  ctx.arcTo(x, y + h, x, y, radius);
  ctx.arcTo(x, y, x + w, y, radius);
  ctx.closePath();
}

function hexDigit(text: string, index: number): number {
  const code = text.charCodeAt(index);
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 97 && code <= 102) return code - 87;
  if (code >= 65 && code <= 70) return code - 55;
  return 0;
}

export function drawTimeline(ctx: CanvasRenderingContext2D, input: DrawInput): TimelineGeometry {
  const { width, height, dpr, fps, folder } = input;
  const lanes = lanesOf(folder);
  const clips = shownClips(input);
  const contentEnd = clips.reduce((end, c) => Math.max(end, c.start + Math.max(1, c.dur)), 0);
  const lay = layout({
    width,
    height,
    dpr,
    fontSize: input.fontSize,
    fps,
    laneCount: lanes.length,
    contentEnd,
    zoom: input.zoom,
    pan: input.pan,
    playhead: input.playhead,
  });
  const { s, labelW, rulerH, laneH, rate, ppf, viewStart } = lay;
  const xOf = (frame: number) => labelW + (frame - viewStart) * ppf;
  const playheadX = xOf(input.playhead);
  const geom: TimelineGeometry = {
    labelW,
    rulerH,
    laneH,
    ppf,
    viewStart,
    dpr,
    span: lay.span,
    width,
    height,
    clips: [],
    lanes: lanes.length,
    playheadX,
    fit: lay.fit,
    s,
  };
  if (width < 10 || height < 10) return geom;

  ctx.save();
  ctx.fillStyle = COLORS.background;
  ctx.fillRect(0, 0, width, height);

  // Lanes.
  lanes.forEach((lane, i) => {
    const y = rulerH + i * laneH;
    ctx.fillStyle = i % 2 === 0 ? COLORS.laneA : COLORS.laneB;
    ctx.fillRect(labelW, y, width - labelW, laneH);
    if (lane.lk) {
      ctx.fillStyle = COLORS.lockedTint;
      ctx.fillRect(labelW, y, width - labelW, laneH);
    }
  });

  // Ruler.
  ctx.fillStyle = COLORS.ruler;
  ctx.fillRect(labelW, 0, width - labelW, rulerH);
  const step = rulerStep(ppf, rate, s) * rate;
  ctx.font = font(0.62 * s, 600);
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.strokeStyle = COLORS.tick;
  ctx.lineWidth = Math.max(1, dpr);
  const first = Math.max(0, Math.ceil(viewStart / step) * step);
  for (let f = first; f <= viewStart + lay.span; f += step) {
    const x = Math.round(xOf(f)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(x, rulerH * 0.55);
    ctx.lineTo(x, rulerH);
    ctx.stroke();
    ctx.fillStyle = COLORS.rulerText;
    ctx.fillText(rulerLabel(f / rate), x + 0.25 * s, rulerH * 0.32);
  }

  // Clips, clipped to the time area.
  ctx.save();
  ctx.beginPath();
  ctx.rect(labelW, rulerH, width - labelW, height - rulerH);
  ctx.clip();
  const inset = 0.16 * s;
  for (const clip of clips) {
    const lane = clipLane(clip, lanes.length);
    if (lane < 0 || lane >= lanes.length) continue;
    const dur = Math.max(1, clip.dur);
    const x = xOf(clip.start);
    const w = Math.max(2, dur * ppf);
    const y = rulerH + lane * laneH + inset;
    const h = Math.max(1, laneH - 2 * inset);
    const rect: ClipRect = { id: clip.id, x, y, w, h, lane };
    geom.clips.push(rect);
    if (x > width || x + w < labelW) continue;
    drawClip(ctx, clip, rect, lanes[lane], input, lay.rate);
  }
  ctx.restore();

  // Label column.
  ctx.fillStyle = COLORS.labelColumn;
  ctx.fillRect(0, 0, labelW, height);
  ctx.font = font(0.62 * s, 700);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  lanes.forEach((lane, i) => {
    ctx.fillStyle = lane.k === 'a' ? COLORS.audio : COLORS.video;
    const label = lane.n + (lane.lk ? ' 🔒' : '');
    ctx.fillText(fitText(ctx, label, labelW - 0.5 * s), 0.3 * s, rulerH + (i + 0.5) * laneH);
  });

  // Playhead.
  if (playheadX >= labelW && playheadX <= width) {
    const x = Math.round(playheadX) + 0.5;
    ctx.strokeStyle = COLORS.playhead;
    ctx.lineWidth = Math.max(1, 1.5 * dpr);
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, height);
    ctx.stroke();
    const tri = 0.45 * s;
    ctx.fillStyle = COLORS.playhead;
    ctx.beginPath();
    ctx.moveTo(x - tri, 0);
    ctx.lineTo(x + tri, 0);
    ctx.lineTo(x, tri * 1.2);
    ctx.closePath();
    ctx.fill();
  }

  // The dragged edge's time.
  if (input.tip) {
    const rect = geom.clips.find((r) => r.id === input.tip?.id);
    const clip = clips.find((c) => c.id === input.tip?.id);
    if (rect && clip) {
      const frame = input.tip.edge === 'l' ? clip.start : clip.start + Math.max(1, clip.dur);
      const text = formatTc(Math.max(0, frame), rate);
      ctx.font = font(0.6 * s, 700);
      const tw = ctx.measureText(text).width + 0.6 * s;
      const th = 0.95 * s;
      let tx = input.tip.edge === 'l' ? rect.x - tw - 0.2 * s : rect.x + rect.w + 0.2 * s;
      tx = Math.min(Math.max(tx, labelW), width - tw);
      const ty = Math.min(Math.max(rect.y, rulerH), height - th);
      ctx.fillStyle = COLORS.tipBack;
      roundRect(ctx, tx, ty, tw, th, 0.2 * s);
      ctx.fill();
      ctx.fillStyle = COLORS.tipText;
      ctx.textAlign = 'left';
      ctx.fillText(text, tx + 0.3 * s, ty + th / 2);
    }
  }

  // Marquee.
  if (input.marquee) {
    const m = input.marquee;
    ctx.setLineDash([4 * dpr, 3 * dpr]);
    ctx.strokeStyle = COLORS.marquee;
    ctx.lineWidth = Math.max(1, dpr);
    ctx.fillStyle = 'rgba(56, 216, 255, 0.08)';
    ctx.fillRect(m.x, m.y, m.w, m.h);
    ctx.strokeRect(m.x + 0.5, m.y + 0.5, m.w, m.h);
    ctx.setLineDash([]);
  }
  ctx.restore();
  return geom;
}

function drawClip(
  ctx: CanvasRenderingContext2D,
  clip: MiniClip,
  rect: ClipRect,
  lane: MiniLane,
  input: DrawInput,
  rate: number,
): void {
  const { x, y, w, h } = rect;
  const s = input.fontSize * input.dpr;
  const radius = 0.3 * s;
  const hidden = clip.hid === 1;
  const locked = lane.lk || (clip.music === 1 && input.folder?.live === true);
  const end = clip.start + Math.max(1, clip.dur);
  const playing = input.playhead >= clip.start && input.playhead < end;
  const selected = input.selection.has(clip.id);
  const alpha = hidden ? 0.28 : locked ? 0.55 : playing ? 1 : 0.86;

  ctx.save();
  ctx.globalAlpha = alpha;
  ctx.fillStyle = clip.color;
  roundRect(ctx, x, y, w, h, radius);
  ctx.fill();
  ctx.globalAlpha = 1;
  ctx.save();
  roundRect(ctx, x, y, w, h, radius);
  ctx.clip();

  if (clip.music === 1 && clip.wp) drawWave(ctx, clip, rect, input, rate);
  if (clip.so === 1) {
    ctx.fillStyle = COLORS.startOnlyBar;
    ctx.fillRect(x, y, Math.max(2, 0.22 * s), h);
  }
  if (clip.kf && clip.kf.length >= 2) drawCurve(ctx, clip.kf, rect);
  drawLabels(ctx, clip, rect, locked, s);
  ctx.restore();

  if (hidden) {
    ctx.setLineDash([3 * input.dpr, 3 * input.dpr]);
    ctx.strokeStyle = clip.color;
    ctx.lineWidth = Math.max(1, input.dpr);
    roundRect(ctx, x + 0.5, y + 0.5, w - 1, h - 1, radius);
    ctx.stroke();
    ctx.setLineDash([]);
  } else if (playing && !selected) {
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = Math.max(1, input.dpr);
    roundRect(ctx, x + 0.5, y + 0.5, w - 1, h - 1, radius);
    ctx.stroke();
  }
  if (selected) {
    ctx.shadowColor = COLORS.selection;
    ctx.shadowBlur = 0.5 * s;
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = Math.max(1.5, 1.5 * input.dpr);
    roundRect(ctx, x + 0.75, y + 0.75, w - 1.5, h - 1.5, radius);
    ctx.stroke();
  }
  ctx.restore();
}

/** A song's waveform, one line per pixel column from its hex peaks. */
function drawWave(ctx: CanvasRenderingContext2D, clip: MiniClip, rect: ClipRect, input: DrawInput, rate: number): void {
  const peaks = clip.wp ?? '';
  const length = peaks.length;
  if (length === 0) return;
  const duration = clip.ad && clip.ad > 0 ? clip.ad : Math.max(1, clip.dur) / rate;
  const ppf = rect.w / Math.max(1, clip.dur);
  const mid = rect.y + rect.h / 2;
  const from = Math.max(0, Math.floor(rect.x));
  const to = Math.min(input.width, Math.ceil(rect.x + rect.w));
  ctx.fillStyle = 'rgba(4, 16, 22, 0.55)';
  for (let px = from; px < to; px++) {
    const seconds = (clip.ao ?? 0) + (px - rect.x) / ppf / rate;
    const index = Math.floor((seconds / duration) * length);
    if (index < 0 || index >= length) continue;
    const half = Math.max(0.04, hexDigit(peaks, index) / 15) * 0.44 * rect.h;
    ctx.fillRect(px, mid - half, 1, 2 * half);
  }
}

/** A keyframe curve as a shaded area under a line; points are [fraction of the clip, 0..1]. */
function drawCurve(ctx: CanvasRenderingContext2D, points: ReadonlyArray<[number, number]>, rect: ClipRect): void {
  const px = (t: number) => rect.x + t * rect.w;
  const py = (v: number) => rect.y + rect.h - v * rect.h;
  ctx.beginPath();
  ctx.moveTo(px(points[0][0]), rect.y + rect.h);
  for (const [t, v] of points) ctx.lineTo(px(t), py(v));
  ctx.lineTo(px(points[points.length - 1][0]), rect.y + rect.h);
  ctx.closePath();
  ctx.fillStyle = 'rgba(255, 255, 255, 0.18)';
  ctx.fill();
  ctx.beginPath();
  points.forEach(([t, v], i) => (i === 0 ? ctx.moveTo(px(t), py(v)) : ctx.lineTo(px(t), py(v))));
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.85)';
  ctx.lineWidth = Math.max(1, rect.h / 40);
  ctx.stroke();
}

/** The clip's label line and, when the lane is high enough, its slot label beneath. */
function drawLabels(ctx: CanvasRenderingContext2D, clip: MiniClip, rect: ClipRect, locked: boolean, s: number): void {
  if (rect.w <= 0.9 * s) return;
  const pad = 0.3 * s;
  const prefix =
    (clip.hid ? '⊘ ' : '') + (clip.so ? '⇥ ' : '') + (clip.hold ? 'P ' : '') + (clip.fo ? '⏯ ' : '') + (clip.note ? '✎ ' : '');
  const label = prefix + clip.name + (locked ? ' 🔒' : '') + (clip.kf ? ' ⟿' : '');
  const room = rect.w - 2 * pad;
  const lineH = 0.8 * s;
  ctx.fillStyle = COLORS.text;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.font = font(0.62 * s, 700);
  const twoLines = rect.h >= 2.1 * lineH && (clip.slot || clip.slotS);
  const top = twoLines ? rect.y + pad + lineH / 2 : rect.y + rect.h / 2;
  ctx.fillText(fitText(ctx, label, room), rect.x + pad, top);
  if (!twoLines) return;
  ctx.font = font(0.52 * s, 600);
  const long = clip.slot ?? '';
  const slot = long && ctx.measureText(long).width <= room ? long : fitText(ctx, clip.slotS ?? long, room);
  ctx.fillText(slot, rect.x + pad, top + lineH);
}
