
// What the timeline and its clips share beyond the store: the press a lean canvas hands to the
// full clip that replaces the bar, the clips in a drag (kept rendered when scrolled away) and
// the scroll position for the labels that stick to the view's left edge.
export type HandoffMode = 'move' | 'resize-l' | 'resize-r';

/** A press on a lean canvas bar, continued by the `TimelineClip` the selection mounts. */
export interface LeanHandoff {
  clipId: string;
  mode: HandoffMode;
  /** 0 for a left press, 2 for a right press (which opens the clip's menu). */
  button: number;
  clientX: number;
  clientY: number;
  /** The button was released before the clip mounted: nothing left to drag. */
  released: boolean;
}

type ScrollListener = (scrollLeft: number) => void;

/** What one timeline shares with its clips; the page has one timeline. */
export function createLaneShare() {
  let handoff: LeanHandoff | null = null;

  function setLeanHandoff(next: LeanHandoff | null): void {
    handoff = next;
  }

  /** The hand-off recorded for `clipId`, given out once. */
  function takeLeanHandoff(clipId: string): LeanHandoff | null {
    if (!handoff || handoff.clipId !== clipId) return null;
    const taken = handoff;
    handoff = null;
    return taken;
  }

  /** Marks the hand-off released (the press ended before a clip took it). */
  function releaseLeanHandoff(): void {
    if (handoff) handoff = { ...handoff, released: true };
  }

  /** Clips in a move or trim; each stays rendered while it is here. */
  const draggingClipIds = new Set<string>();

  function markClipDragging(id: string, on: boolean): void {
    if (on) draggingClipIds.add(id);
    else draggingClipIds.delete(id);
  }

  const scrollListeners = new Set<ScrollListener>();

  let scrollLeftNow = 0;

  /** The timeline's horizontal scroll position (content pixels at the view's left edge). */
  function viewScrollLeft(): number {
    return scrollLeftNow;
  }

  function publishViewScroll(scrollLeft: number): void {
    if (scrollLeft === scrollLeftNow) return;
    scrollLeftNow = scrollLeft;
    for (const listener of [...scrollListeners]) listener(scrollLeft);
  }

  function subscribeViewScroll(listener: ScrollListener): () => void {
    scrollListeners.add(listener);
    return () => void scrollListeners.delete(listener);
  }

  return {
    setLeanHandoff,
    takeLeanHandoff,
    releaseLeanHandoff,
    draggingClipIds,
    markClipDragging,
    viewScrollLeft,
    publishViewScroll,
    subscribeViewScroll,
  };
}

/** The page's timeline share. */
export const laneShare = createLaneShare();

export const {
  setLeanHandoff,
  takeLeanHandoff,
  releaseLeanHandoff,
  draggingClipIds,
  markClipDragging,
  viewScrollLeft,
  publishViewScroll,
  subscribeViewScroll,
} = laneShare;
