// The show as the web remote page sees it: one compact JSON text that the back end serves at
// "/state". It is rebuilt only when one of the store values it is made of changed (by identity)
// and handed on only when its text changed, so an idle show costs one comparison per round.

import { clipsOfFolder } from '../model/helpers';
import { entryOf } from '../model/maps';
import type { Clip, Cue, Folder, StoreData } from '../model/types';
import { peaksToHex } from '../audio/peaks';

/** What the remote state needs of the store. */
export type RemoteSource = Pick<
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
>;

/** What the remote state takes from the page rather than from the store. */
export interface RemoteEnv {
  /** The computed accent colour (`--orange`), "" when unset. */
  accent: string;
  /** The computed accent channels (`--accent-rgb`), "" when unset. */
  accentRgb: string;
  /** The root element's `data-mode`, "" when unset. */
  skin: string;
  lang: string;
  /** The remote page's own texts in the current language, named without their "webRemote." prefix. */
  texts: Record<string, string>;
  /** The computed value of a custom property (name with its leading dashes), "" when unset. */
  cssVar: (name: string) => string;
  /** The names shown for a cue and a clip that have none. */
  cueFallback: string;
  clipFallback: string;
}

export const FALLBACK_ACCENT = '#4d8bff';
export const FALLBACK_ACCENT_RGB = '77,139,255';
export const FALLBACK_SKIN = 'dark';
/** Colour of a cue or clip whose own colour is not a plain "#" colour. */
export const FALLBACK_CLIP_COLOR = '#3dffa0';
/** Columns of the small waveform of every song clip and of the large one of the timeline view. */
export const REMOTE_PEAK_COLUMNS = 160;
export const REMOTE_WAVE_COLUMNS = 900;

const CSS_VAR = /^var\(\s*(--[A-Za-z0-9_-]+)\s*\)$/;

function folderColor(color: unknown, env: RemoteEnv, accent: string): string {
  if (typeof color !== 'string') return accent;
  if (color.startsWith('#')) return color;
  const name = CSS_VAR.exec(color.trim())?.[1];
  const resolved = name ? env.cssVar(name).trim() : '';
  return resolved || accent;
}

function clipColor(cue: Cue | undefined, clip: Clip): string {
  const color = cue?.color || clip.color;
  return typeof color === 'string' && color.startsWith('#') ? color : FALLBACK_CLIP_COLOR;
}

const finiteOr = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

const nameOf = (cue: Cue | undefined, clip: Clip, fallback: string): string => cue?.name || clip.name || fallback;

function folderEntry(state: RemoteSource, folder: Folder, env: RemoteEnv, accent: string) {
  const tracks = Array.isArray(folder.tracks) ? folder.tracks : [];
  const lanes = tracks.filter((track) => track.kind !== 'rec');
  const recTracks = new Set(tracks.filter((track) => track.kind === 'rec').map((track) => track.id));
  const laneIndex = new Map(lanes.map((track, index) => [track.id, index] as const));
  const shown = clipsOfFolder(state.clips, folder.id)
    .filter((clip) => !clip.hidden && !recTracks.has(clip.track))
    .sort((a, b) => a.startFrame - b.startFrame);

  const cues = [];
  const clips = [];
  for (const clip of shown) {
    const cue = clip.cueId ? entryOf(state.cues, clip.cueId) : undefined;
    const color = clipColor(cue, clip);
    if (!clip.isMusic && cue) {
      cues.push({
        id: clip.id,
        cueId: clip.cueId,
        name: nameOf(cue, clip, env.cueFallback),
        color,
        start: clip.startFrame,
        end: clip.startFrame + Math.max(1, clip.durationFrames),
      });
    }
    const music = !!clip.isMusic;
    const entry: Record<string, unknown> = {
      start: clip.startFrame,
      dur: clip.durationFrames,
      name: nameOf(cue, clip, env.clipFallback),
      color,
      music,
      pk: music ? peaksToHex(clip.peaks, REMOTE_PEAK_COLUMNS) : null,
      ln: laneIndex.get(clip.track) ?? -1,
    };
    if (music) {
      entry.ao = Math.max(0, finiteOr(clip.audioOffset, 0));
      entry.ad = finiteOr(clip.audioDuration, 0);
      entry.wp = peaksToHex(clip.peaks, REMOTE_WAVE_COLUMNS);
    }
    clips.push(entry);
  }

  const playhead = entryOf(state.folderPlayheads, folder.id);
  return {
    id: folder.id,
    name: folder.name,
    offset: finiteOr(folder.offsetFrames, 0),
    color: folderColor(folder.color, env, accent),
    ph: typeof playhead === 'number' ? playhead : null,
    lanes: lanes.map((track) => ({ n: track.name, k: track.kind === 'audio' ? 'a' : 'v' })),
    cues,
    clips,
  };
}

/** The remote state text (compact JSON, members in the order the remote page documents). */
export function buildRemoteState(state: RemoteSource, env: RemoteEnv): string {
  const accent = env.accent.trim() || FALLBACK_ACCENT;
  return JSON.stringify({
    fps: Math.round(finiteOr(state.fps, 0)) || 30,
    off: finiteOr(state.offsetFrames, 0),
    mode: state.transportMode,
    running: !!state.running,
    ltc: { on: !!state.ltc?.reading, locked: !!state.ltc?.locked },
    playing: state.playingFolderId ?? null,
    active: state.activeFolderId,
    accent,
    accentRgb: env.accentRgb.trim() || FALLBACK_ACCENT_RGB,
    skin: env.skin.trim() || FALLBACK_SKIN,
    folders: state.folders.map((folder) => folderEntry(state, folder, env, accent)),
    lang: env.lang,
    i18n: env.texts,
  });
}

/** The values whose identity decides whether the remote state must be rebuilt. */
export function remoteInputs(state: RemoteSource, lang: string, theme: unknown): unknown[] {
  return [
    state.clips,
    state.folders,
    state.cues,
    state.transportMode,
    state.playingFolderId,
    state.activeFolderId,
    state.offsetFrames,
    Math.round(finiteOr(state.fps, 0)) || 30,
    lang,
    state.folderPlayheads,
    `${state.ltc?.reading ? 1 : 0}${state.ltc?.locked ? 1 : 0}`,
    state.running,
    theme,
  ];
}

const sameInputs = (a: unknown[] | null, b: unknown[]): boolean =>
  a !== null && a.length === b.length && a.every((value, index) => Object.is(value, b[index]));

/**
 * One publishing round at a time: `publish` builds the text only when an input changed and
 * returns it only when it differs from the last text returned; `reset` forgets both, so the
 * next round always returns the text.
 */
export class RemotePublisher {
  private lastInputs: unknown[] | null = null;
  private lastText: string | null = null;

  reset(): void {
    this.lastInputs = null;
    this.lastText = null;
  }

  publish(state: RemoteSource, theme: unknown, env: () => RemoteEnv, lang: string): string | null {
    const inputs = remoteInputs(state, lang, theme);
    if (sameInputs(this.lastInputs, inputs)) return null;
    this.lastInputs = inputs;
    const text = buildRemoteState(state, env());
    if (text === this.lastText) return null;
    this.lastText = text;
    return text;
  }
}
