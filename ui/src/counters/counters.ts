// What the counters bar shows, worked out from the store alone: the shown folder, its position
// as a timecode, the next cue, the time left in the folder and the LTC input's state. Every
// value is a primitive, so the bar can compare a readout field by field and re-render only when
// something it shows has changed.

import { clipsOfFolder, folderPlayhead } from '../model/helpers';
import { entryOf } from '../model/maps';
import { formatTc, wholeFps } from '../model/timecode';
import type { Clip, ClipMap, CueMap, Folder, FolderId, StoreData } from '../model/types';

export type CounterSource = Pick<
  StoreData,
  | 'currentFrame'
  | 'offsetFrames'
  | 'fps'
  | 'clips'
  | 'cues'
  | 'folders'
  | 'activeFolderId'
  | 'playingFolderId'
  | 'folderPlayheads'
  | 'running'
  | 'ltc'
  | 'ltcInfo'
>;

export type LtcInputState = 'off' | 'locked' | 'waiting';

export const LTC_STATE_COLORS: Record<LtcInputState, string> = {
  locked: '#3dffa0',
  waiting: '#ffc531',
  off: '#8892a0',
};

/** Shown in place of the time to the next cue when no cue follows. */
export const NO_TIMECODE = '—:—:—:—';

/** One step of the size control. */
export const COUNTER_SCALE_STEP = 0.15;

/** The longest part of the LTC reader's error shown beside the badge. */
export const LTC_ERROR_CHARS = 40;

/** A measured source rate further than this from the project's is worth a warning. */
const FPS_MISMATCH_TOLERANCE = 0.6;

export interface CountersReadout {
  /** The shown folder's position on the absolute timecode, "HH:MM:SS:FF" or "HH:MM:SS;FF". */
  current: string;
  /** "-HH:MM:SS:FF" to the next cue, or NO_TIMECODE. */
  next: string;
  /** The next cue's name; null when no cue follows. */
  nextName: string | null;
  remaining: string;
  ltcState: LtcInputState;
  /** Whole milliseconds the cues are moved: positive fires them early. */
  compensationMs: number;
  /** The LTC source's measured rate when it differs from the project's; else null. */
  mismatchFps: number | null;
  fps: number;
  /** The LTC reader's error while LTC is read; else null. */
  ltcError: string | null;
  /** The LTC input asked for while the reader cannot read it; else null. */
  ltcAway: string | null;
  /** The input read meanwhile; empty when none is. */
  ltcAwayDevice: string;
  /** None is read because the only other input carries the songs' own output. */
  ltcAwayOwnOutput: boolean;
}

/** The playing folder while the clock runs or LTC is read and a folder plays, else the active one. */
export function shownFolderId(state: CounterSource): FolderId {
  const live = state.running || state.ltc.reading;
  return live && state.playingFolderId ? state.playingFolderId : state.activeFolderId;
}

interface FolderCues {
  /** Cue clips by start; equal starts keep the folder's clip order. */
  cueClips: Clip[];
  /** The greatest end of the visible clips, music included. */
  end: number;
}

// The readout runs for every tick of the clock; the sorted cue clips change only with an edit.
let cached: { clips: ClipMap; cues: CueMap; folderId: FolderId; value: FolderCues } | null = null;

export function folderCues(clips: ClipMap, cues: CueMap, folderId: FolderId): FolderCues {
  if (cached && cached.clips === clips && cached.cues === cues && cached.folderId === folderId) return cached.value;
  const cueClips: Clip[] = [];
  let end = 0;
  for (const clip of clipsOfFolder(clips, folderId)) {
    if (clip.hidden) continue;
    end = Math.max(end, clip.startFrame + clip.durationFrames);
    if (!clip.isMusic && entryOf(cues, clip.cueId)) cueClips.push(clip);
  }
  cueClips.sort((a, b) => a.startFrame - b.startFrame);
  const value = { cueClips, end };
  cached = { clips, cues, folderId, value };
  return value;
}

/** The first cue clip that starts after `frame`; one starting at `frame` has already fired. */
export function nextCueClip(cueClips: readonly Clip[], frame: number): Clip | null {
  let lo = 0;
  let hi = cueClips.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (cueClips[mid].startFrame > frame) hi = mid;
    else lo = mid + 1;
  }
  return cueClips[lo] ?? null;
}

export function ltcInputState(ltc: CounterSource['ltc']): LtcInputState {
  if (!ltc.reading) return 'off';
  return ltc.locked ? 'locked' : 'waiting';
}

function finiteOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function folderOffset(folder: Folder | undefined, storeOffset: number): number {
  return typeof folder?.offsetFrames === 'number' && Number.isFinite(folder.offsetFrames)
    ? folder.offsetFrames
    : finiteOr(storeOffset, 0);
}

export function countersReadout(state: CounterSource): CountersReadout {
  const fps = state.fps;
  const rate = wholeFps(fps);
  const folderId = shownFolderId(state);
  const folder = state.folders.find((f) => f.id === folderId);
  // The shown folder's own playhead: with nothing playing, currentFrame may still hold the
  // position of another, paused folder.
  const frame = folderPlayhead(state, folderId);
  const { cueClips, end } = folder ? folderCues(state.clips, state.cues, folderId) : { cueClips: [], end: 0 };

  const ltcState = ltcInputState(state.ltc);
  const info = state.ltcInfo;
  // Drop-frame numbering exists only for 30 fps material, and only the timecode read from the
  // source is numbered that way.
  const dropFrame = state.ltc.reading && !!info.drop && rate === 30;

  const away = state.ltc.reading && info.fallback;
  const next = nextCueClip(cueClips, frame);
  const measured = finiteOr(info.measuredFps, 0);
  const mismatch = ltcState === 'locked' && measured > 0 && Math.abs(measured - fps) > FPS_MISMATCH_TOLERANCE;

  return {
    current: formatTc(frame + folderOffset(folder, state.offsetFrames), fps, dropFrame),
    next: next ? `-${formatTc(next.startFrame - frame, fps)}` : NO_TIMECODE,
    nextName: next ? (entryOf(state.cues, next.cueId)?.name ?? '') : null,
    remaining: formatTc(Math.max(0, end - frame), fps),
    ltcState,
    compensationMs: Math.round(finiteOr(state.ltc.delayMs, 0) + finiteOr(state.ltc.videoMs, 0)),
    mismatchFps: mismatch ? measured : null,
    fps,
    ltcError: state.ltc.reading && info.error ? info.error : null,
    ltcAway: away ? info.requested || state.ltc.audioInput : null,
    ltcAwayDevice: away ? info.device : '',
    ltcAwayOwnOutput: away && info.ownOutput,
  };
}

// Each store write is one new state object; the bar's parts each select their own field of the
// readout, and all of them share the one readout worked out for that state.
let lastSource: CounterSource | null = null;
let lastReadout: CountersReadout | null = null;

/** countersReadout of `state`, worked out once per state object. */
export function sharedReadout(state: CounterSource): CountersReadout {
  if (state !== lastSource || lastReadout === null) {
    lastReadout = countersReadout(state);
    lastSource = state;
  }
  return lastReadout;
}

/** What the bar shows that a tick of the clock leaves as it is. */
export type CountersFrame = Omit<CountersReadout, 'current' | 'next' | 'nextName' | 'remaining'>;

/** The readout without the members a tick changes: equal, member by member, from tick to tick. */
export function countersFrame(state: CounterSource): CountersFrame {
  const { current: _current, next: _next, nextName: _nextName, remaining: _remaining, ...rest } = sharedReadout(state);
  return rest;
}

/** A shown timecode cut before its frames, so the frames' separator can be drawn apart. */
export function timecodeParts(text: string): { head: string; sep: string; frames: string } {
  const at = Math.max(text.lastIndexOf(':'), text.lastIndexOf(';'));
  if (at < 0) return { head: text, sep: '', frames: '' };
  return { head: text.slice(0, at), sep: text[at], frames: text.slice(at + 1) };
}

/** The size factor one press of − (direction -1) or + (direction 1) asks for; the store clamps it. */
export function steppedCounterScale(scale: number, direction: 1 | -1): number {
  return scale + direction * COUNTER_SCALE_STEP;
}

export function counterScalePercent(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}
