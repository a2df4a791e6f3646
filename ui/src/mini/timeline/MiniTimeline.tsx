// The mini window's canvas timeline of the shown folder: header (name, zoom buttons), canvas,
// pointer and wheel interaction. Edits go to the main window through the session; what the user
// drags is previewed here until the main window acknowledges it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n';
import { SCRUB_HOLD_MS, folderPlayhead, liveFrame, publishedPlayhead, scrubSpent, shownFolder, shownFps } from '../page/clock';
import type { MiniSession, MiniSessionState } from '../page/session';
import type { Id, MiniClip, MiniFolder } from '../types';
import { noteDraw, noteGap, registerTimeline } from './debug';
import { drawTimeline, lanesOf, shownClips } from './draw';
import {
  canZoomOut,
  clipAt,
  frameAt,
  laneAt,
  moveMany,
  moveOne,
  readStoredZoom,
  snapRadius,
  storeZoom,
  touches,
  trimLeft,
  trimRight,
  wheelZoom,
  zoneAt,
  zoomIn,
  zoomOut,
  type DragResult,
  type DragStart,
  type TimelineGeometry,
  type Zone,
} from './geometry';
import './timeline.css';

export interface MiniTimelineProps {
  session: MiniSession;
  /** The current instant in milliseconds (the clock the session's anchor uses). */
  now: () => number;
}

/** Movement in device pixels before a press on a clip becomes a drag. */
const DRAG_START_PX = 3;
/** How near the playhead (device pixels) a press grabs it. */
const PLAYHEAD_GRAB_PX = 7;
/** A pan set by hand is given up after this long while the show runs. */
const PAN_RELEASE_MS = 4000;

type Drag =
  | { kind: 'scrub'; folder: Id; frame: number; sent: number | null }
  | { kind: 'marquee'; x0: number; y0: number; x1: number; y1: number; base: ReadonlySet<Id> }
  | {
      kind: 'clip';
      zone: Zone;
      x0: number;
      y0: number;
      moved: boolean;
      grabbed: DragStart;
      set: DragStart[];
      targets: number[];
      /** The previews of the dragged clips before this drag, restored on cancel. */
      before: ReadonlyMap<Id, MiniClip>;
    };

interface View {
  zoom: number;
  pan: number | null;
  panAt: number;
}

function isModifier(e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): boolean {
  return e.shiftKey || e.ctrlKey || e.metaKey;
}

function ltcOn(st: MiniSessionState): boolean {
  return st.anchor.src === 'ltc' || st.app?.ltc.on === true;
}

function clipLocked(clip: MiniClip, folder: MiniFolder): boolean {
  const lanes = lanesOf(folder);
  const lane = clip.ln >= 0 ? lanes[clip.ln] : undefined;
  return (lane?.lk ?? false) || (clip.music === 1 && folder.live === true);
}

function playheadOf(st: MiniSessionState, folder: MiniFolder | null, now: number): number {
  return folder ? folderPlayhead(st, folder.id, now) : liveFrame(st.anchor, now);
}

export function MiniTimeline({ session, now }: MiniTimelineProps) {
  const t = useT();
  const folder = session((s) => shownFolder(s));
  const live = session((s) => s.live);
  const [zoom, setZoomShown] = useState(() => readStoredZoom(localStorage));
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const view = useRef<View>({ zoom, pan: null, panAt: 0 });
  const geom = useRef<TimelineGeometry | null>(null);
  const drag = useRef<Drag | null>(null);
  const lastKey = useRef('');
  const forced = useRef(0);

  const setZoom = useCallback((seconds: number) => {
    view.current = { zoom: seconds, pan: null, panAt: 0 };
    setZoomShown(seconds);
    storeZoom(localStorage, seconds);
  }, []);

  // Drawing while shown: at once (the window's first picture), then once per animation frame,
  // only when something it shows changed.
  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!live || !canvas || !ctx) return;
    let raf = 0;
    let lastFrame = 0;
    let lastInputs: unknown[] = [];

    const tick = () => {
      const at = now();
      const st = session.getState();
      const shown = shownFolder(st);
      const d = drag.current;

      // The scrub: at most one action per frame, only for a new frame; after release the
      // override goes once the published playhead caught up or its time ran out.
      if (st.scrub) {
        if (d?.kind === 'scrub' && st.scrub.live && d.frame !== d.sent) {
          d.sent = d.frame;
          st.sendAction(`scrub:${d.folder}:${d.frame}`);
        } else if (scrubSpent(st.scrub, publishedPlayhead(st, st.scrub.folder, at), at)) {
          st.setScrub(null);
        }
      }
      const v = view.current;
      if (v.zoom > 0 && v.pan !== null && st.anchor.running && !d && at - v.panAt > PAN_RELEASE_MS) {
        view.current = { ...v, pan: null };
      }

      const dpr = window.devicePixelRatio || 1;
      const width = Math.round(canvas.clientWidth * dpr);
      const height = Math.round(canvas.clientHeight * dpr);
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      const playhead = playheadOf(st, shown, at);
      const fps = shownFps(st);
      const marquee = d?.kind === 'marquee' ? d : null;
      const tipDrag = d?.kind === 'clip' && d.moved && d.zone !== 'move' ? d : null;
      const key = [
        st.seq,
        shown?.id ?? '',
        Math.round(playhead * 100),
        fps,
        st.fontSize,
        view.current.zoom,
        view.current.pan ?? 'follow',
        st.anchor.running,
        st.redraw,
        forced.current,
        width,
        height,
        dpr,
        st.drag.kind,
        st.drag.moved,
        marquee ? `${marquee.x1},${marquee.y1}` : '',
      ].join('|');
      const inputs = [st.selection, st.overrides, st.hidden, st.app];
      if (key === lastKey.current && inputs.every((x, i) => x === lastInputs[i])) return;
      lastKey.current = key;
      lastInputs = inputs;
      const g = drawTimeline(ctx, {
        width,
        height,
        dpr,
        fontSize: st.fontSize,
        fps,
        folder: shown,
        selection: st.selection,
        overrides: st.overrides,
        hidden: st.hidden,
        playhead,
        zoom: view.current.zoom,
        pan: view.current.pan,
        marquee: marquee
          ? {
              x: Math.min(marquee.x0, marquee.x1),
              y: Math.min(marquee.y0, marquee.y1),
              w: Math.abs(marquee.x1 - marquee.x0),
              h: Math.abs(marquee.y1 - marquee.y0),
            }
          : null,
        tip: tipDrag ? { id: tipDrag.grabbed.id, edge: tipDrag.zone === 'l' ? 'l' : 'r' } : null,
      });
      geom.current = g;
      noteDraw(g);
    };

    const loop = (ts: number) => {
      if (lastFrame > 0) noteGap(ts - lastFrame);
      lastFrame = ts;
      try {
        tick();
      } catch (err) {
        console.error('mini: timeline', err);
      }
      raf = requestAnimationFrame(loop);
    };
    try {
      tick();
    } catch (err) {
      console.error('mini: timeline', err);
    }
    raf = requestAnimationFrame(loop);
    return () => cancelAnimationFrame(raf);
  }, [session, now, live]);

  // Pointer and wheel.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;

    const point = (e: { clientX: number; clientY: number }) => {
      const box = canvas.getBoundingClientRect();
      const dpr = window.devicePixelRatio || 1;
      return { x: (e.clientX - box.left) * dpr, y: (e.clientY - box.top) * dpr };
    };

    const startScrub = (st: MiniSessionState, g: TimelineGeometry, shown: MiniFolder | null, x: number) => {
      if (ltcOn(st) || !shown?.id) return;
      if (view.current.zoom > 0) view.current = { ...view.current, pan: g.viewStart, panAt: now() };
      const frame = frameAt(g, x);
      drag.current = { kind: 'scrub', folder: shown.id, frame, sent: null };
      st.setScrub({ folder: shown.id, frame, live: true, until: Infinity });
      st.setDrag('scrub', false);
    };

    const onDown = (e: PointerEvent) => {
      if (e.button !== 0 || drag.current) return;
      const g = geom.current;
      if (!g) return;
      const { x, y } = point(e);
      if (x < g.labelW) return;
      const st = session.getState();
      const shown = shownFolder(st);
      const modifier = isModifier(e);
      try {
        canvas.setPointerCapture(e.pointerId);
      } catch {
        // A synthetic press has no capturable pointer: the window-wide listeners still follow it.
      }
      const nearPlayhead = g.playheadX >= g.labelW && Math.abs(x - g.playheadX) <= PLAYHEAD_GRAB_PX;
      if (!modifier && (y < g.rulerH || nearPlayhead)) {
        startScrub(st, g, shown, x);
        return;
      }
      const rect = clipAt(g, x, y);
      const clips = shownClips({ folder: shown, overrides: st.overrides, hidden: st.hidden, selection: st.selection });
      const clip = rect ? clips.find((c) => c.id === rect.id) : undefined;
      if (rect && clip && shown) {
        const zone = zoneAt(rect, x, st.fontSize, g.dpr);
        if (modifier && zone === 'move') {
          const next = new Set(st.selection);
          if (next.has(clip.id)) next.delete(clip.id);
          else next.add(clip.id);
          st.setSelection(next, true);
          return;
        }
        if (!st.selection.has(clip.id)) st.setSelection([clip.id], true);
        if (clipLocked(clip, shown)) return;
        const selection = session.getState().selection;
        const ids = selection.size > 1 ? selection : new Set([clip.id]);
        const startOf = (c: MiniClip, lane: number): DragStart => ({
          id: c.id,
          start: c.start,
          dur: Math.max(1, c.dur),
          lane,
          ao: c.ao ?? 0,
          music: c.music === 1,
        });
        const laneOf = (id: Id) => g.clips.find((r) => r.id === id)?.lane ?? -1;
        const set = clips.filter((c) => ids.has(c.id) && !clipLocked(c, shown)).map((c) => startOf(c, laneOf(c.id)));
        const grabbed = set.find((c) => c.id === clip.id);
        if (!grabbed) return;
        const targets = clips
          .filter((c) => !ids.has(c.id))
          .flatMap((c) => [c.start, c.start + Math.max(1, c.dur)]);
        const before = new Map<Id, MiniClip>();
        for (const c of set) {
          const preview = st.overrides.get(c.id);
          if (preview) before.set(c.id, preview);
        }
        drag.current = { kind: 'clip', zone, x0: x, y0: y, moved: false, grabbed, set, targets, before };
        st.setDrag('clip', false);
        return;
      }
      if (modifier) {
        drag.current = { kind: 'marquee', x0: x, y0: y, x1: x, y1: y, base: st.selection };
        st.setDrag('marquee', false);
        return;
      }
      if (st.selection.size > 0) st.setSelection([], true);
      startScrub(st, g, shown, x);
    };

    const previewClip = (base: MiniClip, r: DragResult, folderLanes: ReturnType<typeof lanesOf>): MiniClip => {
      const next: MiniClip = { ...base, start: r.start, dur: r.dur, ln: r.lane, tr: folderLanes[r.lane]?.id ?? base.tr };
      if (base.music === 1) next.ao = r.ao;
      return next;
    };

    const onMove = (e: PointerEvent) => {
      const g = geom.current;
      if (!g) return;
      const { x, y } = point(e);
      const d = drag.current;
      const st = session.getState();
      if (!d) {
        canvas.style.cursor = cursorAt(st, g, x, y);
        return;
      }
      if (d.kind === 'scrub') {
        d.frame = frameAt(g, x);
        st.setScrub({ folder: d.folder, frame: d.frame, live: true, until: Infinity });
        return;
      }
      if (d.kind === 'marquee') {
        d.x1 = x;
        d.y1 = y;
        const box = { x: Math.min(d.x0, x), y: Math.min(d.y0, y), w: Math.abs(x - d.x0), h: Math.abs(y - d.y0) };
        const next = new Set(d.base);
        for (const r of g.clips) if (touches(box, r)) next.add(r.id);
        st.setSelection(next, false);
        if (!st.drag.moved) st.setDrag('marquee', true);
        return;
      }
      if (!d.moved) {
        if (Math.abs(x - d.x0) < DRAG_START_PX && Math.abs(y - d.y0) < DRAG_START_PX) return;
        d.moved = true;
        st.setDrag('clip', true);
      }
      const shown = shownFolder(st);
      const lanes = lanesOf(shown);
      const delta = (x - d.x0) / g.ppf;
      const playhead = playheadOf(st, shown, now());
      const ctx = { lanes, pointerLane: laneAt(g, y), targets: [playhead, ...d.targets], radius: snapRadius(g.ppf) };
      const one = d.set.length === 1;
      const fps = shownFps(st);
      let results: Map<Id, DragResult>;
      if (d.zone === 'move') {
        results = one ? new Map([[d.grabbed.id, moveOne(d.grabbed, delta, ctx)]]) : moveMany(d.set, d.grabbed, delta, ctx);
      } else {
        results = new Map(
          d.set.map((c) => [c.id, d.zone === 'r' ? trimRight(c, delta, one, ctx) : trimLeft(c, delta, one, fps, ctx)]),
        );
      }
      const published = new Map((shown?.clips ?? []).map((c) => [c.id, c]));
      // Previews of earlier, still unacknowledged moves stay beside this drag's.
      const overrides = new Map(st.overrides);
      for (const [id, r] of results) {
        const base = published.get(id);
        if (base) overrides.set(id, previewClip(base, r, lanes));
      }
      st.setOverrides(overrides);
    };

    const finish = (e: PointerEvent, cancelled: boolean) => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      try {
        if (canvas.hasPointerCapture(e.pointerId)) canvas.releasePointerCapture(e.pointerId);
      } catch {
        // Already released.
      }
      endDrag(d, cancelled);
    };

    const endDrag = (d: Drag, cancelled: boolean) => {
      const st = session.getState();
      st.setDrag('none', false);
      if (d.kind === 'scrub') {
        if (cancelled) {
          st.setScrub(null);
          return;
        }
        st.sendAction(`scrub:${d.folder}:${d.frame}`);
        st.setScrub({ folder: d.folder, frame: d.frame, live: false, until: now() + SCRUB_HOLD_MS });
        return;
      }
      if (d.kind === 'marquee') {
        if (cancelled) st.setSelection(d.base, false);
        else st.setSelection(st.selection, true);
        return;
      }
      if (!d.moved) return;
      if (cancelled) {
        st.setOverrides(withoutDrag(st.overrides, d.set, d.before));
        return;
      }
      const shown = shownFolder(st);
      const lanes = lanesOf(shown);
      const published = new Map((shown?.clips ?? []).map((c) => [c.id, c]));
      const p: Record<Id, { s: number; d: number; tr: Id; ao?: number }> = {};
      for (const c of d.set) {
        const preview = st.overrides.get(c.id);
        const base = published.get(c.id);
        if (!preview || !base) continue;
        const changed = preview.start !== base.start || preview.dur !== base.dur || preview.ln !== base.ln;
        if (!changed) continue;
        p[c.id] = { s: preview.start, d: preview.dur, tr: lanes[preview.ln]?.id ?? base.tr };
        if (base.music === 1) p[c.id].ao = preview.ao ?? 0;
      }
      if (Object.keys(p).length === 0) {
        st.setOverrides(withoutDrag(st.overrides, d.set, new Map()));
        return;
      }
      const n = st.sendEdit({ op: 'move', p });
      st.raise(['over'], n);
    };

    const onUp = (e: PointerEvent) => finish(e, false);
    const onCancel = (e: PointerEvent) => finish(e, true);

    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const g = geom.current;
      if (!g) return;
      const scale = e.deltaMode === 1 ? 16 : 1;
      const dx = e.deltaX * scale;
      const dy = e.deltaY * scale;
      const st = session.getState();
      const rate = Math.max(1, Math.round(shownFps(st)));
      const v = view.current;
      if (e.ctrlKey || e.metaKey) {
        const next = wheelZoom(v.zoom, g.fit, rate, dy);
        if (next === v.zoom) return;
        setZoom(next);
        const playhead = playheadOf(st, shownFolder(st), now());
        const visible = g.playheadX >= g.labelW && g.playheadX <= g.width;
        if (next > 0 && visible) {
          const ppf = (g.width - g.labelW) / (next * rate);
          view.current = { zoom: next, pan: Math.max(-rate, playhead - (g.playheadX - g.labelW) / ppf), panAt: now() };
        }
        return;
      }
      if (v.zoom <= 0) return;
      const step = Math.abs(dx) > Math.abs(dy) ? dx : dy;
      const pan = Math.max(-rate, g.viewStart + (step * 0.6 * g.dpr) / g.ppf);
      view.current = { ...v, pan, panAt: now() };
    };

    canvas.addEventListener('pointerdown', onDown);
    canvas.addEventListener('pointermove', onMove);
    canvas.addEventListener('pointerup', onUp);
    canvas.addEventListener('pointercancel', onCancel);
    canvas.addEventListener('wheel', onWheel, { passive: false });
    const unregister = registerTimeline({
      redraw: () => {
        forced.current += 1;
      },
      cancel: () => {
        const d = drag.current;
        if (!d) return false;
        drag.current = null;
        endDrag(d, true);
        return true;
      },
    });
    return () => {
      unregister();
      canvas.removeEventListener('pointerdown', onDown);
      canvas.removeEventListener('pointermove', onMove);
      canvas.removeEventListener('pointerup', onUp);
      canvas.removeEventListener('pointercancel', onCancel);
      canvas.removeEventListener('wheel', onWheel);
    };
  }, [session, now, setZoom]);

  const label = zoom > 0 ? `${Math.round(zoom)}s` : t('mini.fit');
  return (
    <section className="mini-timeline" data-testid="mini-timeline">
      <header className="mini-timeline-head">
        <span className="mini-folder-name" data-testid="mini-folder-name" style={{ color: folder?.color || '#4d8bff' }}>
          {folder?.name ?? ''}
        </span>
        <span className="mini-zoom">
          <button
            type="button"
            data-testid="mini-zoom-out"
            title={t('mini.zoomOut')}
            disabled={!canZoomOut(zoom)}
            onClick={() => setZoom(zoomOut(view.current.zoom))}
          >
            −
          </button>
          <span className="mini-zoom-label" data-testid="mini-zoom-label">
            {label}
          </span>
          <button type="button" data-testid="mini-zoom-in" title={t('mini.zoomIn')} onClick={() => setZoom(zoomIn(view.current.zoom))}>
            +
          </button>
        </span>
      </header>
      <canvas className="mini-canvas" data-testid="mini-canvas" ref={canvasRef} />
    </section>
  );
}

/** The previews with the dragged clips' own put back as they were (`before`) or removed. */
function withoutDrag(overrides: ReadonlyMap<Id, MiniClip>, set: readonly DragStart[], before: ReadonlyMap<Id, MiniClip>) {
  const next = new Map(overrides);
  for (const c of set) {
    const kept = before.get(c.id);
    if (kept) next.set(c.id, kept);
    else next.delete(c.id);
  }
  return next;
}

/** The pointer's cursor over the timeline while nothing is dragged. */
function cursorAt(st: MiniSessionState, g: TimelineGeometry, x: number, y: number): string {
  if (x < g.labelW) return 'default';
  if (y < g.rulerH || (g.playheadX >= g.labelW && Math.abs(x - g.playheadX) <= PLAYHEAD_GRAB_PX)) return 'ew-resize';
  const rect = clipAt(g, x, y);
  const folder = shownFolder(st);
  if (!rect || !folder) return 'crosshair';
  const clip = shownClips({ folder, overrides: st.overrides, hidden: st.hidden, selection: st.selection }).find(
    (c) => c.id === rect.id,
  );
  if (clip && clipLocked(clip, folder)) return 'not-allowed';
  return zoneAt(rect, x, st.fontSize, g.dpr) === 'move' ? 'grab' : 'ew-resize';
}
