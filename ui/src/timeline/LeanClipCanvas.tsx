// In lean mode a lane's small clips are bars on one canvas instead of components. A press on a
// bar selects the clip, which then renders as a full `TimelineClip`; the press is handed over
// (laneShared) so that the full clip continues the same drag or opens its menu.

import { memo, useLayoutEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { t } from '../i18n';
import { folderPlayhead } from '../model/helpers';
import { formatTc } from '../model/timecode';
import type { Clip, CueMap } from '../model/types';
import { useStore } from '../store/useStore';
import { KEEP_MARGIN_PX, type Range } from './geometry';
import { releaseLeanHandoff, setLeanHandoff, type HandoffMode } from './laneShared';

const DEFAULT_COLOR = '#5b9bff';
const MUSIC_COLOR = 'var(--neon-cyan)';
const EDGE_PX = 4;
const ALWAYS_MOVE_BELOW_PX = 14;
const SCISSOR_SNAP_PX = 8;
const BAR_INSET_PX = 6;

const resolvedColors = new Map<string, string>();

/** A colour the canvas can use: CSS variable references resolved once from the document. */
function canvasColor(color: string | null | undefined): string {
  if (!color) return DEFAULT_COLOR;
  const ref = color.match(/^var\(\s*(--[\w-]+)\s*(?:,\s*([^)]+))?\)$/);
  if (!ref) return color;
  const cached = resolvedColors.get(color);
  if (cached) return cached;
  let value = '';
  try {
    value = getComputedStyle(document.documentElement).getPropertyValue(ref[1]).trim();
  } catch {
    value = '';
  }
  const resolved = value || ref[2]?.trim() || DEFAULT_COLOR;
  resolvedColors.set(color, resolved);
  return resolved;
}

export interface LeanBar {
  clip: Clip;
  left: number;
  width: number;
}

/** The bars in drawing order, each at least 3 px wide for hit testing. */
export function barsOf(clips: readonly Clip[], zoom: number): LeanBar[] {
  return clips.map((clip) => ({ clip, left: clip.startFrame * zoom, width: Math.max(3, clip.durationFrames * zoom) }));
}

/** The last-drawn bar under content x. */
export function barAt(bars: readonly LeanBar[], x: number): LeanBar | null {
  for (let i = bars.length - 1; i >= 0; i -= 1) {
    const bar = bars[i];
    if (x >= bar.left && x <= bar.left + bar.width) return bar;
  }
  return null;
}

/** What a press at content x does to a bar. */
export function pressMode(bar: LeanBar, x: number): HandoffMode {
  if (bar.width < ALWAYS_MOVE_BELOW_PX) return 'move';
  if (x - bar.left <= EDGE_PX) return 'resize-l';
  if (bar.left + bar.width - x <= EDGE_PX) return 'resize-r';
  return 'move';
}

interface LeanClipCanvasProps {
  clips: readonly Clip[];
  cues: CueMap;
  zoom: number;
  height: number;
  range: Range;
  /** The lane accepts no press (locked lane). */
  locked: boolean;
  /** Drawn faded as locked (a locked lane, or an audio lane while a folder plays). */
  drawnLocked: boolean;
  /** Music clips take no press (the transport runs in this folder). */
  musicLocked: boolean;
  scissorMode: boolean;
  fps: number;
  folderId: string;
}

export const LeanClipCanvas = memo(function LeanClipCanvas(props: LeanClipCanvasProps) {
  const { clips, cues, zoom, height, range, drawnLocked, fps } = props;
  const canvas = useRef<HTMLCanvasElement>(null);
  const left = Math.max(0, range.x0 - KEEP_MARGIN_PX);
  const width = Math.max(1, range.x1 + KEEP_MARGIN_PX - left);
  const bars = useMemo(() => barsOf(clips, zoom), [clips, zoom]);
  const barsRef = useRef(bars);
  barsRef.current = bars;
  const propsRef = useRef(props);
  propsRef.current = props;

  useLayoutEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext('2d');
    if (!el || !ctx) return;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    // Resizing a canvas reallocates it: only when its size changed.
    const pixelWidth = Math.round(width * ratio);
    const pixelHeight = Math.round(height * ratio);
    if (el.width !== pixelWidth) el.width = pixelWidth;
    if (el.height !== pixelHeight) el.height = pixelHeight;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.globalAlpha = 1;
    const top = BAR_INSET_PX;
    const barHeight = Math.max(1, height - 2 * BAR_INSET_PX);
    for (const { clip } of bars) {
      const x = clip.startFrame * zoom - left;
      const w = Math.max(2, clip.durationFrames * zoom);
      if (x + w < 0 || x > width) continue;
      const cue = clip.cueId ? cues[clip.cueId] : undefined;
      const fade = (drawnLocked ? 0.45 : 1) * (clip.hidden ? 0.28 : 1);
      ctx.globalAlpha = fade;
      ctx.fillStyle = canvasColor(clip.isMusic ? MUSIC_COLOR : (cue?.color ?? clip.color));
      ctx.fillRect(x, top, w, barHeight);
      if (cue?.mode === 'hold') {
        ctx.fillStyle = 'rgba(255,255,255,0.3)';
        ctx.fillRect(x, top, w, barHeight);
      }
      ctx.fillStyle = 'rgba(0,0,0,0.6)';
      ctx.fillRect(x, top, 1, barHeight);
      const points = clip.keyframes ?? [];
      if (points.length >= 2) {
        ctx.strokeStyle = 'rgba(0,0,0,0.7)';
        ctx.lineWidth = 1;
        ctx.beginPath();
        points.forEach((p, i) => {
          const px = x + Math.min(1, Math.max(0, p.t)) * w;
          const py = top + (1 - Math.min(1, Math.max(0, p.v))) * barHeight;
          if (i === 0) ctx.moveTo(px, py);
          else ctx.lineTo(px, py);
        });
        ctx.stroke();
      }
      if (clip.hidden && w >= 4) {
        ctx.globalAlpha = drawnLocked ? 0.45 : 1;
        ctx.strokeStyle = '#ffffff';
        ctx.setLineDash([3, 2]);
        ctx.strokeRect(x + 0.5, top + 0.5, w - 1, barHeight - 1);
        ctx.setLineDash([]);
      }
    }
    ctx.globalAlpha = 1;
  }, [bars, cues, zoom, height, width, left, drawnLocked]);

  const contentX = (event: { clientX: number }): number => {
    const rect = canvas.current?.getBoundingClientRect();
    return rect ? event.clientX - rect.left + left : 0;
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const el = canvas.current;
    if (!el) return;
    const x = contentX(event);
    const bar = barAt(barsRef.current, x);
    const p = propsRef.current;
    if (!bar) {
      el.style.cursor = '';
      el.title = '';
      return;
    }
    const edges = bar.width >= ALWAYS_MOVE_BELOW_PX && pressMode(bar, x) !== 'move';
    el.style.cursor = edges ? 'ew-resize' : p.scissorMode ? 'crosshair' : 'grab';
    const clip = bar.clip;
    const cue = clip.cueId ? p.cues[clip.cueId] : undefined;
    const name = cue?.name ?? clip.name;
    const head = `${clip.hidden ? '⊘ ' : ''}${name} — ${formatTc(clip.startFrame, fps)} · ${clip.durationFrames}f`;
    el.title = clip.hidden ? `${head}\n⊘ ${t('clipx.hiddenTip')}` : head;
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.button !== 0) return;
    const x = contentX(event);
    const bar = barAt(barsRef.current, x);
    if (!bar) return; // the lane behind takes it (marquee)
    event.stopPropagation();
    const p = propsRef.current;
    const store = useStore.getState();
    store.setFocusedPanel('clips');
    const clip = bar.clip;
    if (p.locked || (clip.isMusic && p.musicLocked)) return;
    const mode = pressMode(bar, x);
    if (p.scissorMode && mode === 'move') {
      let frame = clip.startFrame + Math.round((x - bar.left) / p.zoom);
      const playhead = folderPlayhead(store, p.folderId);
      if (Math.abs(playhead - frame) * p.zoom <= SCISSOR_SNAP_PX) frame = playhead;
      store.cutClipAt(clip.id, frame);
      return;
    }
    if (store.selectedKeyframe) store.setSelectedKeyframe(null, null);
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      store.toggleClipSelected(clip.id);
      return;
    }
    event.preventDefault();
    setLeanHandoff({ clipId: clip.id, mode, button: 0, clientX: event.clientX, clientY: event.clientY, released: false });
    const released = () => {
      releaseLeanHandoff();
      window.removeEventListener('pointerup', released, true);
      window.removeEventListener('pointercancel', released, true);
    };
    window.addEventListener('pointerup', released, true);
    window.addEventListener('pointercancel', released, true);
    store.selectClip(clip.id);
  };

  const onContextMenu = (event: ReactMouseEvent<HTMLCanvasElement>) => {
    const bar = barAt(barsRef.current, contentX(event));
    if (!bar) return; // the lane's own menu
    event.preventDefault();
    event.stopPropagation();
    const store = useStore.getState();
    setLeanHandoff({ clipId: bar.clip.id, mode: 'move', button: 2, clientX: event.clientX, clientY: event.clientY, released: true });
    if (!store.selectedClipIds.includes(bar.clip.id)) store.selectClip(bar.clip.id);
  };

  return (
    <canvas
      ref={canvas}
      className="tl-lean"
      data-testid="lean-canvas"
      style={{ left, width, height }}
      onPointerMove={onPointerMove}
      onPointerDown={onPointerDown}
      onContextMenu={onContextMenu}
    />
  );
});
