// What a clip shows, derived from the clip, its cue and its lane: colour, locked state, the
// keyframe curve and its value spec, the follow and start-only marks, badges and tooltip.

import { addressSpecCached, parseClipConnect, parseColumnConnect } from '../../model/helpers';
import { formatTc } from '../../model/timecode';
import type { Clip, Cue, TrackKind } from '../../model/types';
import type { KeyframeValueSpec } from '../keyframes';

const MUSIC_COLOR = 'var(--neon-cyan)';

/** Addresses that take presses, never a curve, though their spec may say float. */
const PRESS_ENDINGS = ['/connect', '/select', '/clear', '/play', '/pause', '/resync', '/tempotap'];

export function clipColor(clip: Clip, cue: Cue | null): string {
  if (clip.isMusic) return MUSIC_COLOR;
  return cue?.color || clip.color;
}

export interface LockInput {
  laneKind: TrackKind;
  laneLocked: boolean;
  running: boolean;
  playingFolderId: string | null;
}

/** A locked lane, or a clip on an audio lane of the folder that is playing. */
export function clipLocked(clip: Clip, lane: LockInput): boolean {
  if (lane.laneLocked) return true;
  return lane.laneKind === 'audio' && lane.running && lane.playingFolderId === clip.folderId;
}

function curveAddress(address: string): boolean {
  const lower = address.toLowerCase();
  return !PRESS_ENDINGS.some((ending) => lower.endsWith(ending));
}

/** A Float cue's clip that carries (or may carry) a keyframe curve. */
export function clipKeyframed(clip: Clip, cue: Cue | null, laneKind: TrackKind): boolean {
  if (laneKind === 'audio' || !cue || cue.mode !== 'float' || !curveAddress(cue.oscAddress ?? '')) return false;
  if (addressSpecCached(cue.oscAddress)?.value?.kind === 'float') return true;
  return !clip.isMusic && (clip.keyframes?.length ?? 0) >= 2;
}

/** Whether the keyframe editor shows inside a clip `width` pixels wide. */
export function keyframeEditorShown(keyframed: boolean, locked: boolean, width: number, points: number): boolean {
  if (!keyframed || locked) return false;
  return width > 24 || (points >= 2 && width > 4);
}

/** The value range the keyframe editor draws: the address's own, or one that holds every point. */
export function keyframeSpec(cue: Cue | null, points: Clip['keyframes']): KeyframeValueSpec {
  const value = addressSpecCached(cue?.oscAddress)?.value;
  if (value && (value.kind === 'float' || value.kind === 'int')) {
    const spec: KeyframeValueSpec = { kind: value.kind, min: value.min, max: value.max, def: value.def };
    if (value.unit !== undefined) spec.unit = value.unit;
    return spec;
  }
  let min = 0;
  let max = 1;
  for (const point of points ?? []) {
    min = Math.min(min, point.v);
    max = Math.max(max, point.v);
  }
  return { kind: 'float', min, max, def: min };
}

/** A Resolume clip or column connect: what SMPTE Input can follow. */
export function followableAddress(address: string | undefined): boolean {
  return parseClipConnect(address) !== null || parseColumnConnect(address) !== null;
}

/** The clip follows through its own flag (set by hand or by recording), on a followable address. */
export function followsManually(clip: Clip, cue: Cue | null): boolean {
  return !clip.isMusic && clip.follow === true && !!cue && followableAddress(cue.oscAddress);
}

export function startOnlyMarkShown(clip: Clip, cue: Cue | null): boolean {
  if (clip.startOnly !== true || clip.isMusic) return false;
  return !(followsManually(clip, cue) && clip.followAuto !== true);
}

export interface ClipMarks {
  hidden: boolean;
  startOnly: boolean;
  note: boolean;
  piano: boolean;
  follow: boolean;
  followAuto: boolean;
  /** Start-only mark of a clip that follows automatically: the styles hide it with recording's follow on. */
  autoOwn: boolean;
}

/** The badges of a cue clip (a music clip has none). */
export function clipMarks(clip: Clip, cue: Cue | null): ClipMarks {
  const cueClip = !clip.isMusic;
  const startOnly = cueClip && startOnlyMarkShown(clip, cue);
  return {
    hidden: cueClip && clip.hidden === true,
    startOnly,
    note: cueClip && !!clip.note,
    piano: cueClip && cue?.mode === 'hold',
    follow: cueClip && clip.follow === true,
    followAuto: cueClip && clip.follow === true && clip.followAuto === true,
    autoOwn: startOnly && clip.follow === true && clip.followAuto === true,
  };
}

export function clipName(clip: Clip, cue: Cue | null): string {
  return (clip.isMusic ? clip.name : cue?.name || clip.name) ?? '';
}

export interface TooltipTexts {
  locked: string;
  /** The tooltip's first line for a name, start timecode and length. */
  head: (name: string, tc: string, n: number) => string;
  hiddenTip: string;
  startOnlyHint: string;
}

export function clipTooltip(clip: Clip, cue: Cue | null, locked: boolean, fps: number, texts: TooltipTexts): string {
  if (locked) return texts.locked;
  const lines = [texts.head(clipName(clip, cue), formatTc(clip.startFrame, fps), clip.durationFrames)];
  if (!clip.isMusic && clip.hidden) lines.push(`⊘ ${texts.hiddenTip}`);
  if (startOnlyMarkShown(clip, cue)) lines.push(`⇥ ${texts.startOnlyHint}`);
  if (!clip.isMusic && clip.note) lines.push(`✎ ${clip.note}`);
  return lines.join('\n');
}

/** Seconds of the song under the pointer `x` pixels into a music clip. */
export function songSecondsAt(clip: Clip, x: number, zoom: number, fps: number): number {
  const frame = Math.min(Math.max(Math.floor(x / zoom), 0), clip.durationFrames - 1);
  return Math.max(0, (clip.audioOffset ?? 0) + frame / fps);
}

/** A song time as m:ss. */
export function formatSongClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
