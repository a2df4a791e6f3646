// The three counters of the mini window (CURRENT, NEXT CUE, REMAINING) from the session at one
// instant, as texts, so that the page writes an element only when its text changed.

import { formatTc } from '../../model/timecode';
import { NO_TIMECODE } from '../../counters/counters';
import type { MiniSessionState } from './session';
import { folderPlayhead, liveFrame, playingFolderId, shownFolder, shownFps } from './clock';

export { NO_TIMECODE };

export interface MiniCounters {
  current: string;
  /** "-HH:MM:SS:FF" to the next cue, or NO_TIMECODE. */
  next: string;
  /** The next cue's name; null when no cue follows. */
  nextName: string | null;
  remaining: string;
}

const number = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function miniCounters(state: MiniSessionState, now: number): MiniCounters {
  const fps = shownFps(state);
  const folders = state.app?.folders ?? [];
  const ltc = state.anchor.src === 'ltc';
  const playingId = playingFolderId(state);
  const playing = playingId !== null ? folders.find((f) => f.id === playingId) : undefined;
  const folder = ((state.anchor.running || ltc) && playing) || shownFolder(state);
  const p = folder ? folderPlayhead(state, folder.id, now) : liveFrame(state.anchor, now);
  const offset = ltc && number(state.anchor.off) ? state.anchor.off : number(folder?.offset) ? folder.offset : (state.app?.off ?? 0);

  const current = formatTc(Math.max(0, Math.floor(p + offset)), fps);
  const t = Math.floor(p + 0.000001);
  let nextCue: { start: number; name: string } | null = null;
  for (const cue of folder?.cues ?? []) {
    if (cue.start > t && (nextCue === null || cue.start < nextCue.start)) nextCue = cue;
  }
  let end = 0;
  for (const clip of folder?.clips ?? []) {
    if (!clip.hid) end = Math.max(end, clip.start + Math.max(1, clip.dur));
  }
  return {
    current,
    next: nextCue ? `-${formatTc(nextCue.start - t, fps)}` : NO_TIMECODE,
    nextName: nextCue ? nextCue.name : null,
    remaining: formatTc(Math.max(0, end - t), fps),
  };
}
