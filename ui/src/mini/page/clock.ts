// Where the mini page's playheads stand: the smoothed clock, the shown and playing folders and
// each folder's playhead with a scrub override taken into account.

import type { MiniClock } from '../poll';
import type { Id, MiniFolder } from '../types';
import type { ClockAnchor, MiniSessionState, ScrubOverride } from './session';

/** A reading further than this from the prediction (frames) is taken as a jump, not jitter. */
export const SNAP_FRAMES = 1.5;
/** The share of a small error the anchor moves by per reading. */
export const BLEND = 0.25;
/** After release a scrubbed playhead stands until the published one is this close (frames)... */
export const SCRUB_CATCH_FRAMES = 1.5;
/** ...or this long (ms) has passed. */
export const SCRUB_HOLD_MS = 600;

/**
 * The anchor after one clock reading at `now` (ms). Polls arrive with jitter, so while the
 * clock runs steadily a small error only pulls the anchor a quarter of the way; a jump (a
 * locate, a scrub, a stall) is taken at once, and so is every change of rate or running state.
 */
export function smoothAnchor(anchor: ClockAnchor, clock: MiniClock, now: number): ClockAnchor {
  const base = { fps: clock.fps, running: clock.running, src: clock.src, off: clock.off, folder: clock.folder, have: true };
  if (!anchor.have || anchor.running !== clock.running || anchor.fps !== clock.fps || !clock.running) {
    return { ...base, frame: clock.position, at: now };
  }
  const predicted = anchor.frame + ((now - anchor.at) / 1000) * anchor.fps;
  const error = clock.position - predicted;
  const frame = Math.abs(error) > SNAP_FRAMES ? clock.position : predicted + BLEND * error;
  return { ...base, frame, at: now };
}

/** The frame of the anchored clock at `now` (ms). */
export function liveFrame(anchor: ClockAnchor, now: number): number {
  return anchor.running ? anchor.frame + ((now - anchor.at) / 1000) * anchor.fps : anchor.frame;
}

/** The `active` folder of the state, else its first folder. */
export function shownFolder(state: Pick<MiniSessionState, 'app'>): MiniFolder | null {
  const folders = state.app?.folders ?? [];
  return folders.find((f) => f.id === state.app?.active) ?? folders[0] ?? null;
}

/** The clock's folder while LTC names one, else the published playing folder. */
export function playingFolderId(state: Pick<MiniSessionState, 'app' | 'anchor'>): Id | null {
  if (state.anchor.src === 'ltc' && state.anchor.folder !== null) return state.anchor.folder;
  return state.app?.playing ?? null;
}

/** The frame rate the page shows: the published one, else the clock's, else 25. */
export function shownFps(state: Pick<MiniSessionState, 'app' | 'anchor'>): number {
  const fps = state.app?.fps;
  if (typeof fps === 'number' && fps > 0) return fps;
  return state.anchor.have && state.anchor.fps > 0 ? state.anchor.fps : 25;
}

/** The playhead of folder `id` as published (or clocked), without a scrub override. */
export function publishedPlayhead(state: Pick<MiniSessionState, 'app' | 'anchor'>, id: Id, now: number): number {
  const playing = playingFolderId(state);
  if (id === playing) return liveFrame(state.anchor, now);
  const folder = state.app?.folders.find((f) => f.id === id);
  if (folder && typeof folder.ph === 'number') return folder.ph;
  return playing !== null ? 0 : liveFrame(state.anchor, now);
}

/** True once a released scrub has been caught up with by the published playhead, or timed out. */
export function scrubSpent(scrub: ScrubOverride, published: number, now: number): boolean {
  if (scrub.live) return false;
  return Math.abs(published - scrub.frame) <= SCRUB_CATCH_FRAMES || now >= scrub.until;
}

/** The playhead of folder `id` at `now`, a scrub override included. */
export function folderPlayhead(state: MiniSessionState, id: Id, now: number): number {
  const published = publishedPlayhead(state, id, now);
  const scrub = state.scrub;
  if (scrub && scrub.folder === id && !scrubSpent(scrub, published, now)) return scrub.frame;
  return published;
}
