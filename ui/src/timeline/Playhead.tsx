// The red playhead line. While the active folder plays it runs on its own animation loop:
// it reads the frame source, runs ahead smoothly between clock updates (never more than three
// frames), moves by a transform and scrolls the view to keep itself centred. It renders again
// only when play starts or stops or, while idle, when the folder playhead moves; no clip
// re-renders for it.

import { memo, useCallback, useEffect, useLayoutEffect, useRef, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { folderPlayhead } from '../model/helpers';
import { livePlayhead } from '../model/live';
import { useStore } from '../store/useStore';
import type { Store } from '../store/types';
import { followTarget, revealTarget, type FollowState } from './follow';

interface PlayheadProps {
  folderId: string;
  zoom: number;
  fps: number;
  labelWidth: number;
  follow: FollowState;
  scrollRef: RefObject<HTMLDivElement | null>;
  onPress(event: ReactPointerEvent<HTMLDivElement>): void;
}

/** Frames of lead at most between two clock updates. */
const MAX_LEAD_FRAMES = 3;
/** A frame standing still this long means a new start: the follow pause is lifted. */
const RESTART_GAP_MS = 400;

const playsHere = (s: Store, folderId: string): boolean =>
  s.playingFolderId === folderId && (s.running || s.ltc.reading);

/** Where the line is drawn from: the LTC drive, the live clock frame, or the store. */
function sourceFrame(s: Store): number {
  const smoothed = s._ltcDrive().smoothedLtcFrame;
  if (s.ltc.reading && typeof smoothed === 'number') return smoothed;
  if (s.running) return livePlayhead();
  return s.currentFrame;
}

export const Playhead = memo(function Playhead({ folderId, zoom, fps, labelWidth, follow, scrollRef, onPress }: PlayheadProps) {
  const line = useRef<HTMLDivElement>(null);
  const playing = useStore((s) => playsHere(s, folderId));
  const shown = useStore((s) => !s.playingFolderId || s.playingFolderId === folderId);
  const idleFrame = useStore((s) => (playsHere(s, folderId) ? null : folderPlayhead(s, folderId)));
  const drawn = useRef(Number.NaN);
  const jumps = useStore((s) => s.playheadJumps);
  const seenJumps = useRef(jumps);
  const seenFolder = useRef(folderId);
  // The loop reads the view's geometry through refs: a zoom during play is no restart.
  const geometry = useRef({ zoom, fps, labelWidth });
  geometry.current = { zoom, fps, labelWidth };

  const place = useCallback((frame: number) => {
    const x = frame * geometry.current.zoom;
    if (x === drawn.current || !line.current) return;
    drawn.current = x;
    line.current.style.transform = `translateX(${x}px)`;
  }, []);

  // Idle: the line stands at the folder playhead.
  useLayoutEffect(() => {
    drawn.current = Number.NaN;
    if (idleFrame !== null) place(idleFrame);
  }, [idleFrame, zoom, shown, place]);

  // After a jump of the transport (Home, Stop, a seek, a start at a frame) the view brings the
  // playhead into sight, so that what the operator sees is where the show stands: while it
  // plays the follow takes over again even after a hand scroll; standing, a playhead out of
  // view is centred. A folder opened (a click on its row, a new folder) shows its own playhead
  // the same way: the scroll the folder before it left behind put a new folder's frame 0 out
  // of sight, and drops there missed its lanes.
  useLayoutEffect(() => {
    const opened = folderId !== seenFolder.current;
    if (jumps === seenJumps.current && !opened) return;
    seenJumps.current = jumps;
    seenFolder.current = folderId;
    follow.pausedUntil = 0;
    const s = useStore.getState();
    const el = scrollRef.current;
    if (!el || follow.down || playsHere(s, folderId)) return;
    if (!opened && s.playingFolderId && s.playingFolderId !== folderId) return;
    const target = revealTarget(folderPlayhead(s, folderId), geometry.current.zoom, {
      left: el.scrollLeft,
      width: el.clientWidth,
      labelWidth: geometry.current.labelWidth,
      max: el.scrollWidth - el.clientWidth,
    });
    if (target === null) return;
    follow.last = target;
    el.scrollLeft = target;
  }, [jumps, folderId, follow, scrollRef]);

  useEffect(() => {
    if (!playing) return;
    follow.pausedUntil = 0;
    let frameRequest = 0;
    let lastValue = Number.NaN;
    let changedAt = -Infinity;
    const tick = () => {
      frameRequest = requestAnimationFrame(tick);
      const s = useStore.getState();
      const now = performance.now();
      const value = sourceFrame(s);
      if (value !== lastValue) {
        if (now - changedAt >= RESTART_GAP_MS) follow.pausedUntil = 0;
        lastValue = value;
        changedAt = now;
      }
      const { zoom: z, fps: rate, labelWidth: labels } = geometry.current;
      const lead = s.ltc.reading ? 0 : Math.min(MAX_LEAD_FRAMES, (rate * (now - changedAt)) / 1000);
      const frame = value + lead;
      place(frame);
      if (!(s.running || now - changedAt < RESTART_GAP_MS) || follow.down || now < follow.pausedUntil) return;
      const el = scrollRef.current;
      if (!el) return;
      const target = followTarget(frame, z, {
        left: el.scrollLeft,
        width: el.clientWidth,
        labelWidth: labels,
        max: el.scrollWidth - el.clientWidth,
      });
      if (target === null) return;
      follow.at = now;
      follow.last = target;
      el.scrollLeft = target;
    };
    frameRequest = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frameRequest);
  }, [playing, follow, scrollRef, place]);

  if (!shown) return null;
  return (
    <div ref={line} className="tl-playhead" data-testid="timeline-playhead" onPointerDown={onPress}>
      <div className="tl-playhead-head" />
    </div>
  );
});
