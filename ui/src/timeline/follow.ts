// The view-local state of the follow: whether the timeline scrolls by itself to keep the
// playhead in view. One record per mounted timeline, changed in place by the scroll, wheel and
// pointer listeners and by the playhead; nothing here re-renders anything.

import { FOLLOW_PAUSE_MS } from './geometry';

export interface FollowState {
  /** Monotonic ms before which the view does not scroll by itself. */
  pausedUntil: number;
  /** A pointer is pressed inside the scroll area. */
  down: boolean;
  /** The scroll position the follow last set, or null. */
  last: number | null;
  /** Monotonic ms of the last follow scroll. */
  at: number;
}

export function newFollowState(): FollowState {
  return { pausedUntil: 0, down: false, last: null, at: -Infinity };
}

/** A hand scroll: the follow stands still for four seconds. */
export function pauseFollow(follow: FollowState, now: number): void {
  follow.pausedUntil = now + FOLLOW_PAUSE_MS;
  follow.last = null;
}

/** A scroll event's position is the user's own when it is not where the follow put it. */
export function isUserScroll(follow: FollowState, scrollLeft: number): boolean {
  return follow.last === null || Math.abs(scrollLeft - follow.last) > 3;
}

export interface PlayState {
  activeIsPlaying: boolean;
  running: boolean;
  ltcReading: boolean;
}

/** The view follows the playhead right now (it scrolled within the last second). */
export function isFollowing(follow: FollowState, play: PlayState, now: number): boolean {
  return (
    play.activeIsPlaying &&
    (play.running || play.ltcReading) &&
    !follow.down &&
    now >= follow.pausedUntil &&
    now - follow.at <= 1000
  );
}

/** Where the follow scrolls to keep the playhead centred, or null to leave the scroll alone. */
export function followTarget(
  frame: number,
  zoom: number,
  scroll: { left: number; width: number; labelWidth: number; max: number },
): number | null {
  const usable = scroll.width - scroll.labelWidth;
  if (usable < 40) return null;
  const target = Math.min(Math.max(0, frame * zoom - usable / 2), Math.max(0, scroll.max));
  return Math.abs(target - scroll.left) >= 0.5 ? target : null;
}

/**
 * Where a jump of the playhead to `frame` scrolls the view: centred when it landed outside the
 * visible lanes, null when it is in sight already (or the view has no room).
 */
export function revealTarget(
  frame: number,
  zoom: number,
  scroll: { left: number; width: number; labelWidth: number; max: number },
): number | null {
  const usable = scroll.width - scroll.labelWidth;
  if (usable < 40) return null;
  const x = frame * zoom;
  const margin = Math.min(24, usable / 4);
  if (x >= scroll.left + margin && x <= scroll.left + usable - margin) return null;
  return followTarget(frame, zoom, scroll);
}

