// Where the mini page's playheads stand: the smoothed clock, the shown and playing folders and
// each folder's playhead with a scrub override taken into account.

import type { Id, MiniFolder } from '../types';
import type { ClockAnchor, MiniSessionState } from './session';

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

/** The playhead of folder `id` at `now`, a scrub override included. */
export function folderPlayhead(state: MiniSessionState, id: Id, now: number): number {
  if (state.scrub && state.scrub.folder === id) return state.scrub.frame;
  if (id === playingFolderId(state)) return liveFrame(state.anchor, now);
  const folder = state.app?.folders.find((f) => f.id === id);
  if (folder && typeof folder.ph === 'number') return folder.ph;
  return playingFolderId(state) !== null ? 0 : liveFrame(state.anchor, now);
}
