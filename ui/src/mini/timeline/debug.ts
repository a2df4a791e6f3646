// What the mini timeline shows the page's debug handle (`window.__mini`) and its keys: the last
// hit geometry, how often it drew, the recent frame intervals, a forced redraw and the cancel of
// a running drag. The timeline registers itself here; nothing runs before it mounts.

import type { TimelineGeometry } from './geometry';

/** How many frame intervals are kept. */
export const GAP_COUNT = 600;

interface Registered {
  redraw(): void;
  cancel(): boolean;
}

const state = {
  geom: null as TimelineGeometry | null,
  draws: 0,
  gaps: [] as number[],
  live: null as Registered | null,
};

export const timelineDebug = {
  /** The geometry of the last drawing, null before the first. */
  geom: (): TimelineGeometry | null => state.geom,
  /** How many times the canvas was drawn. */
  draws: (): number => state.draws,
  /** The last intervals between animation frames, milliseconds. */
  gaps: (): number[] => [...state.gaps],
  /** Draws again on the next animation frame even when nothing changed. */
  redraw: (): void => state.live?.redraw(),
};

/** Escape: cancels the timeline's drag; false when none ran. */
export function cancelTimelineDrag(): boolean {
  return state.live?.cancel() ?? false;
}

// Called by the timeline only.
export function noteDraw(geom: TimelineGeometry): void {
  state.geom = geom;
  state.draws += 1;
}

export function noteGap(ms: number): void {
  state.gaps.push(ms);
  if (state.gaps.length > GAP_COUNT) state.gaps.splice(0, state.gaps.length - GAP_COUNT);
}

export function registerTimeline(live: Registered): () => void {
  state.live = live;
  return () => {
    if (state.live === live) state.live = null;
  };
}
