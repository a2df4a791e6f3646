// The mini state: the compact JSON text the main window hands the back end for the mini window.
// Publishing asks for it ten times a second, so an idle show must cost one comparison: the text
// is built only when one of the store values it is made of changed (by identity) and handed on
// only when it differs from the last text handed on.

import { peaksToHex } from '../audio/peaks';
import { oscAddressSpec } from '../catalogue/addressSpec';
import { clipsOfFolder, followApplies } from '../model/helpers';
import { entryOf } from '../model/maps';
import type { Clip, Cue, Folder, Keyframe, StoreData } from '../model/types';
import { slotLabel } from '../oscnet/slotLabel';
import { applyMiniEdit } from './edit';
import type { MiniAppState, MiniClip, MiniCue, MiniFolder, MiniLane } from './types';

/** What the mini state needs of the store. */
export type MiniSource = Pick<
  StoreData,
  | 'fps'
  | 'offsetFrames'
  | 'transportMode'
  | 'running'
  | 'ltc'
  | 'playingFolderId'
  | 'activeFolderId'
  | 'folders'
  | 'cues'
  | 'clips'
  | 'folderPlayheads'
  | 'selectedClipIds'
  | 'clipsClipboard'
  | 'musicLibrary'
  | '_history'
  | '_future'
>;

export interface MiniEnv {
  /** A "#" colour unchanged, a var(--name) colour resolved by the page, anything else null. */
  colorOf: (color: unknown) => string | null;
  lang: string;
  /** The computed accent colour, "" when unset. */
  accent: string;
}

export const FALLBACK_ACCENT = '#4d8bff';
export const MUSIC_COLOR_VAR = 'var(--neon-cyan)';
export const FALLBACK_MUSIC_COLOR = '#22d3ee';
export const FALLBACK_CLIP_COLOR = '#3dffa0';
export const WAVE_COLUMNS = 900;
/** Points a curve keeps at most before its last one. */
export const CURVE_POINTS = 240;

// Addresses whose value is a press rather than a level: their keyframes draw no curve.
const PRESS_ENDINGS = ['/connect', '/select', '/clear', '/play', '/pause', '/resync', '/tempotap'];

const finiteOr = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

const round = (value: number, decimals: number): number => {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
};

const clamp01 = (value: number): number => Math.min(1, Math.max(0, value));

/** The value range of a curve: the address's own when it names a finite one, else 0..1 widened to the values. */
function curveRange(points: readonly Keyframe[], address: string): [number, number] {
  const value = oscAddressSpec(address).value;
  if (value && (value.kind === 'float' || value.kind === 'int')) {
    const { min, max } = value;
    if (typeof min === 'number' && typeof max === 'number' && Number.isFinite(min) && Number.isFinite(max) && min < max) {
      return [min, max];
    }
  }
  let lo = 0;
  let hi = 1;
  for (const point of points) {
    if (point.v < lo) lo = point.v;
    if (point.v > hi) hi = point.v;
  }
  return [lo, hi];
}

const curveCache = new WeakMap<readonly Keyframe[], Map<string, Array<[number, number]>>>();

/**
 * A clip's curve for drawing: every k-th keyframe (k keeps it near `CURVE_POINTS`) and always
 * the last, as [time 0..1, value scaled into 0..1]. Kept per keyframe list and address: the
 * store replaces a list when it changes, never edits it in place.
 */
export function keyframeCurve(points: readonly Keyframe[], address: string): Array<[number, number]> {
  let byAddress = curveCache.get(points);
  const cached = byAddress?.get(address);
  if (cached) return cached;

  const [min, max] = curveRange(points, address);
  const width = max - min || 1;
  const count = points.length;
  const step = Math.max(1, Math.ceil(count / CURVE_POINTS));
  const pick = (point: Keyframe): [number, number] => [round(point.t, 4), round(clamp01((point.v - min) / width), 3)];
  const curve: Array<[number, number]> = [];
  for (let i = 0; i < count; i += step) curve.push(pick(points[i]));
  if ((count - 1) % step !== 0) curve.push(pick(points[count - 1]));

  if (!byAddress) {
    byAddress = new Map();
    curveCache.set(points, byAddress);
  }
  byAddress.set(address, curve);
  return curve;
}

function hasCurve(clip: Clip, cue: Cue): boolean {
  if (!Array.isArray(clip.keyframes) || clip.keyframes.length < 2 || cue.mode !== 'float') return false;
  const address = String(cue.oscAddress ?? '').toLowerCase();
  return !PRESS_ENDINGS.some((ending) => address.endsWith(ending));
}

function musicEntry(state: MiniSource, clip: Clip, entry: MiniClip): void {
  const song = clip.musicId ? state.musicLibrary.find((s) => s.id === clip.musicId) : undefined;
  const peaks = song && Array.isArray(song.peaks) && song.peaks.length > 0 ? song.peaks : clip.peaks;
  entry.music = 1;
  entry.ao = Math.max(0, finiteOr(clip.audioOffset, 0));
  entry.ad = finiteOr(clip.audioDuration, 0) || finiteOr(song?.duration, 0);
  entry.wp = peaksToHex(peaks, WAVE_COLUMNS);
}

function cueEntry(clip: Clip, cue: Cue, entry: MiniClip): void {
  const address = typeof cue.oscAddress === 'string' ? cue.oscAddress : '';
  const slot = slotLabel(address);
  if (slot) {
    entry.slot = slot;
    entry.slotS = slotLabel(address, true);
  }
  const follows = followApplies(clip, cue);
  if (clip.startOnly === true && !follows) entry.so = 1;
  if (clip.hidden === true) entry.hid = 1;
  if (follows) entry.fo = 1;
  if (cue.mode === 'hold') entry.hold = 1;
  if (typeof clip.note === 'string' && clip.note !== '') entry.note = 1;
  if (hasCurve(clip, cue)) entry.kf = keyframeCurve(clip.keyframes as Keyframe[], address);
}

function folderEntry(state: MiniSource, folder: Folder, env: MiniEnv, accent: string, active: boolean): MiniFolder {
  const playhead = entryOf(state.folderPlayheads, folder.id);
  const entry: MiniFolder = {
    id: folder.id,
    name: folder.name,
    offset: finiteOr(folder.offsetFrames, 0),
    color: env.colorOf(folder.color) ?? accent,
    ph: typeof playhead === 'number' ? playhead : null,
  };
  if (!active) return entry;

  const tracks = Array.isArray(folder.tracks) ? folder.tracks : [];
  const lanes = tracks.filter((track) => track.kind !== 'rec');
  const laneIndex = new Map(lanes.map((track, index) => [track.id, index] as const));
  const folderClips = [...clipsOfFolder(state.clips, folder.id)].sort((a, b) => a.startFrame - b.startFrame);
  const musicColor = env.colorOf(MUSIC_COLOR_VAR) ?? FALLBACK_MUSIC_COLOR;

  const clips: MiniClip[] = [];
  const cues: MiniCue[] = [];
  for (const clip of folderClips) {
    const cue = clip.isMusic ? undefined : entryOf(state.cues, clip.cueId);
    const name = cue?.name || clip.name || '';
    if (!clip.isMusic && cue && !clip.hidden) cues.push({ start: clip.startFrame, name });
    const ln = laneIndex.get(clip.track);
    if (ln === undefined) continue;
    const entry: MiniClip = {
      id: clip.id,
      tr: clip.track,
      ln,
      start: clip.startFrame,
      dur: Math.max(1, clip.durationFrames),
      name,
      color: clip.isMusic
        ? musicColor
        : ((cue ? env.colorOf(cue.color) : null) ?? env.colorOf(clip.color) ?? FALLBACK_CLIP_COLOR),
    };
    if (clip.isMusic) musicEntry(state, clip, entry);
    else if (cue) cueEntry(clip, cue, entry);
    clips.push(entry);
  }

  const lanesOut: MiniLane[] = lanes.map((track) => ({
    id: track.id,
    n: track.name,
    k: track.kind === 'audio' ? 'a' : 'v',
    lk: track.locked === true,
  }));
  entry.lanes = lanesOut;
  entry.live = state.running && state.playingFolderId === folder.id;
  entry.clips = clips;
  entry.cues = cues;
  return entry;
}

const roundedFps = (fps: unknown): number => Math.round(finiteOr(fps, 0)) || 30;

const clipboardFull = (state: MiniSource): boolean => Array.isArray(state.clipsClipboard) && state.clipsClipboard.length > 0;

/** The mini state object (members in the order the mini page reads them). */
export function miniStateOf(state: MiniSource, env: MiniEnv, ack: number): MiniAppState {
  const accent = env.accent.trim() || FALLBACK_ACCENT;
  const activeFolder = state.folders.find((folder) => folder.id === state.activeFolderId) ?? state.folders[0];
  const folders = state.folders.map((folder) => folderEntry(state, folder, env, accent, folder === activeFolder));
  const shown = new Set((folders.find((folder) => folder.id === activeFolder?.id)?.clips ?? []).map((clip) => clip.id));
  return {
    fps: roundedFps(state.fps),
    off: finiteOr(state.offsetFrames, 0),
    mode: state.transportMode,
    running: !!state.running,
    ltc: { on: !!state.ltc?.reading, locked: !!state.ltc?.locked },
    playing: state.playingFolderId ?? null,
    active: activeFolder?.id ?? null,
    lang: env.lang,
    folders,
    sel: state.selectedClipIds.filter((id) => shown.has(id)),
    cb: clipboardFull(state),
    undo: state._history.length > 0,
    redo: state._future.length > 0,
    ack,
  };
}

/** The values whose identity decides whether the mini state must be rebuilt. */
function miniInputs(state: MiniSource, lang: string, ack: number): unknown[] {
  return [
    state.clips,
    state.folders,
    state.cues,
    state.transportMode,
    state.playingFolderId,
    state.activeFolderId,
    state.offsetFrames,
    roundedFps(state.fps),
    lang,
    state.folderPlayheads,
    !!state.ltc?.reading,
    !!state.ltc?.locked,
    !!state.running,
    state.selectedClipIds,
    clipboardFull(state),
    state._history.length,
    state._future.length,
    ack,
    state.musicLibrary,
  ];
}

const sameInputs = (a: unknown[] | null, b: unknown[]): boolean =>
  a !== null && a.length === b.length && a.every((value, index) => Object.is(value, b[index]));

/**
 * The main window's side of the mini window: the highest edit number handled (sent back as
 * `ack`) and what was sent last, so that a round sends only what changed. One per page.
 */
export function createMiniLink() {
  let ack = 0;
  let lastInputs: unknown[] | null = null;
  let lastText: string | null = null;

  /** The mini state text, or null when nothing it is made of changed since the last call. */
  function buildMiniState(state: MiniSource, env: MiniEnv): string | null {
    const inputs = miniInputs(state, env.lang, ack);
    if (sameInputs(lastInputs, inputs)) return null;
    lastInputs = inputs;
    const text = JSON.stringify(miniStateOf(state, env, ack));
    if (text === lastText) return null;
    lastText = text;
    return text;
  }

  return {
    buildMiniState,
    /** Applies one "mini-edit" payload; its number counts as handled whatever the edit did. */
    applyMiniEdit(payload: unknown): void {
      const n = applyMiniEdit(payload);
      if (n !== null && n > ack) ack = n;
    },
    /** The highest edit number handled so far (0 before the first). */
    lastMiniAck: () => ack,
    /** Forget the last inputs and text: the next build returns the text whatever it holds. */
    resetMiniState(): void {
      lastInputs = null;
      lastText = null;
    },
  };
}

export type MiniLink = ReturnType<typeof createMiniLink>;

const CSS_VAR = /^var\(\s*(--[A-Za-z0-9_-]+)\s*\)$/;

/** The page's colour resolver: "#" colours as they are, var(--name) through `cssVar`. */
export function colorResolver(cssVar: (name: string) => string): (color: unknown) => string | null {
  return (color) => {
    if (typeof color !== 'string') return null;
    if (color.startsWith('#')) return color;
    const name = CSS_VAR.exec(color.trim())?.[1];
    const value = name ? cssVar(name).trim() : '';
    return value || null;
  };
}
