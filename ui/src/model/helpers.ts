// Small shared pieces of the model: address parsers, follow-mode lookups, clip predicates,
// folder playhead helpers and the recording-support registry.

import { oscAddressSpec, type OscAddressSpec } from '../catalogue';
import { isFollowMode } from './cleaners';
import { storeState } from './storeRef';
import type { Clip, ClipMap, Cue, FollowClip, FollowMode, MidiRecPrefs, StoreData, Track, TrackKind } from './types';

const SPEC_CACHE_LIMIT = 800;
const specCache = new Map<string, OscAddressSpec | null>();

/** oscAddressSpec of an address, remembered per address; null when reading it failed. */
export function addressSpecCached(address: unknown): OscAddressSpec | null {
  const key = typeof address === 'string' ? address : '';
  if (specCache.has(key)) return specCache.get(key) ?? null;
  let spec: OscAddressSpec | null;
  try {
    spec = oscAddressSpec(key);
  } catch {
    spec = null;
  }
  if (specCache.size > SPEC_CACHE_LIMIT) specCache.clear();
  specCache.set(key, spec);
  return spec;
}

export function parseClipConnect(address: unknown): { layer: number; clip: number } | null {
  const m = String(address ?? '').trim().match(/^\/composition\/layers\/(\d+)\/clips\/(\d+)\/connect$/);
  return m ? { layer: Number(m[1]), clip: Number(m[2]) } : null;
}

export function parseColumnConnect(address: unknown): { column: number; group?: number } | null {
  const text = String(address ?? '').trim();
  const plain = text.match(/^\/composition\/columns\/(\d+)\/connect$/);
  if (plain) return { column: Number(plain[1]) };
  const grouped = text.match(/^\/composition\/groups\/(\d+)\/columns\/(\d+)\/connect$/);
  return grouped ? { column: Number(grouped[2]), group: Number(grouped[1]) } : null;
}

function learnedMode(address: string): FollowMode | '' {
  const modes = storeState()?.followModes;
  if (!modes || !Object.prototype.hasOwnProperty.call(modes, address)) return '';
  const mode = modes[address];
  return isFollowMode(mode) ? mode : '';
}

export function clipFollowMode(clip: Clip | null | undefined, clipAddress: string): FollowMode | '' {
  if (clip && isFollowMode(clip.followMode)) return clip.followMode;
  return learnedMode(clipAddress);
}

export function clipFollowModeOfCue(clip: Clip | null | undefined, cueAddress: string): FollowMode | '' {
  if (!parseClipConnect(cueAddress)) return '';
  return clipFollowMode(clip, cueAddress.trim().replace(/\/connect$/, ''));
}

export function columnFollowMode(
  entry: (FollowClip & { group?: number }) | null | undefined,
  column: number,
): FollowMode | '' {
  if (!entry) return '';
  if (isFollowMode(entry.mode)) return entry.mode;
  const address = entry.rel
    ? `/composition/groups/${entry.group ?? ''}/layers/${entry.layer}/clips/${column}`
    : `/composition/layers/${entry.layer}/clips/${column}`;
  return learnedMode(address);
}

/** Frames within which a strict peer still counts a cue as fired at the same point. */
export function strictTolerance(fps: number): number {
  return Math.max(2, Math.round((fps || 30) * 0.2));
}

export function followOn(clip: Clip): boolean {
  if (!clip.follow) return false;
  if (clip.followAuto) return storeState()?.midiRec.follow === true;
  return true;
}

export function followApplies(clip: Clip, cue: Cue | null | undefined): boolean {
  if (clip.isMusic || !followOn(clip) || !cue) return false;
  return parseClipConnect(cue.oscAddress) !== null || parseColumnConnect(cue.oscAddress) !== null;
}

export function isStartOnly(clip: Clip, cue: Cue | null | undefined): boolean {
  if (clip.isMusic) return false;
  return clip.startOnly === true || followApplies(clip, cue);
}

export function acceptsCueClips(track: Track | null | undefined): boolean {
  return !!track && track.kind !== 'audio';
}

export function trackKind(value: unknown): TrackKind {
  return value === 'audio' || value === 'rec' ? value : 'video';
}

export function isRecCue(cue: Cue | null | undefined): boolean {
  if (!cue || cue.isFolder || cue.recAdopted) return false;
  return !!(cue.recMade || cue.midiKey || cue.midiLearn);
}

export const MIDI_REC_PREFS_KEY = 'orvl.midiRec';

export function readMidiRecPrefs(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): MidiRecPrefs {
  let stored: Record<string, unknown> = {};
  try {
    const raw = storage?.getItem(MIDI_REC_PREFS_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) stored = parsed as Record<string, unknown>;
  } catch {
    stored = {};
  }
  return {
    midi: stored.midi !== false,
    osc: stored.osc !== false,
    fire: stored.fire === true,
    shown: stored.shown !== false,
    pad: stored.pad === 'trigger' || stored.pad === 'hold' ? stored.pad : 'auto',
    follow: stored.fv === 2 && stored.follow === true,
    replace: stored.replace !== false,
  };
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// Index of clips by folder, rebuilt only when the clips map object changes.
let indexedClips: ClipMap | null = null;
let clipsByFolder = new Map<string, Clip[]>();

export function clipsOfFolder(clips: ClipMap, folderId: string): Clip[] {
  if (clips !== indexedClips) {
    clipsByFolder = new Map();
    for (const clip of Object.values(clips)) {
      const list = clipsByFolder.get(clip.folderId);
      if (list) list.push(clip);
      else clipsByFolder.set(clip.folderId, [clip]);
    }
    indexedClips = clips;
  }
  return clipsByFolder.get(folderId) ?? [];
}

type PlayheadState = Pick<StoreData, 'playingFolderId' | 'currentFrame' | 'folderPlayheads'>;

export function folderPlayhead(state: PlayheadState, folderId: string): number {
  if (state.playingFolderId === folderId) return state.currentFrame;
  const remembered = Object.prototype.hasOwnProperty.call(state.folderPlayheads, folderId)
    ? state.folderPlayheads[folderId]
    : undefined;
  if (typeof remembered === 'number') return remembered;
  if (state.playingFolderId) return 0;
  return state.currentFrame;
}

export interface FolderExtent {
  /** The end of the folder's last visible clip. */
  end: number;
  /** The folder holds a visible music clip: its playback stops at `end`. */
  stops: boolean;
}

// Each folder's extent, kept with the clips map it was worked out from: the playing folder's
// end is checked on every tick, and a large show has tens of thousands of clips.
const extentsByClips = new WeakMap<ClipMap, Map<string, Readonly<FolderExtent>>>();

export function folderExtent(state: Pick<StoreData, 'clips'>, folderId: string): Readonly<FolderExtent> {
  let extents = extentsByClips.get(state.clips);
  if (!extents) {
    extents = new Map();
    extentsByClips.set(state.clips, extents);
  }
  const known = extents.get(folderId);
  if (known) return known;
  let end = 0;
  let stops = false;
  for (const clip of clipsOfFolder(state.clips, folderId)) {
    if (clip.hidden) continue;
    end = Math.max(end, clip.startFrame + clip.durationFrames);
    if (clip.isMusic) stops = true;
  }
  const extent = { end, stops };
  extents.set(folderId, extent);
  return extent;
}

export function autoLearnReady(state: Pick<StoreData, 'autoTrigger' | 'resolumeInstances'>): boolean {
  return state.autoTrigger && state.resolumeInstances.some((out) => out.connected);
}


