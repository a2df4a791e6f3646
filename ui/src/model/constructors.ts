// Constructors of the project records with every default.

import { oscAddressSpec, presetById } from '../catalogue';
import { longId, shortId } from './ids';
import { say } from './texts';
import type { Clip, Cue, CueMode, Folder, OscArg, Track, TrackKind } from './types';

export const CUE_PALETTE: readonly string[] = [
  'var(--orange)',
  'var(--neon-green)',
  'var(--neon-cyan)',
  'var(--neon-purple)',
  'var(--neon-pink)',
  'var(--neon-red)',
  'var(--neon-yellow)',
  'var(--neon-blue)',
];

let paletteTurn = 0;

export function nextCueColor(): string {
  const color = CUE_PALETTE[paletteTurn % CUE_PALETTE.length];
  paletteTurn += 1;
  return color;
}

export function makeTrack(name: string, kind: TrackKind): Track {
  return { id: shortId(), name, kind, locked: false };
}

/** V3, V2, V1 (video) and A1 (audio), top to bottom. */
export function defaultTracks(): Track[] {
  return [makeTrack('V3', 'video'), makeTrack('V2', 'video'), makeTrack('V1', 'video'), makeTrack('A1', 'audio')];
}

export function makeFolder(name: string = say('store.newFolderName')): Folder {
  return {
    id: longId(),
    name,
    isFolder: true,
    color: 'var(--orange)',
    offsetFrames: 0,
    children: [],
    tracks: defaultTracks(),
  };
}

export interface ClipOptions {
  isMusic?: boolean;
  musicId?: string | null;
  audioUrl?: string | null;
  audioData?: string | null;
  audioMime?: string | null;
  peaks?: number[] | null;
  audioDuration?: number | null;
}

/** A clip without its folder (folderId empty): the caller adds folderId. */
export function makeClip(
  cueId: string | null,
  track: string,
  startFrame: number,
  durationFrames: number,
  color: string,
  name: string,
  options: ClipOptions = {},
): Clip {
  return {
    id: longId(),
    cueId,
    folderId: '',
    track,
    startFrame,
    durationFrames,
    color,
    name,
    isMusic: options.isMusic ?? false,
    musicId: options.musicId ?? null,
    audioUrl: options.audioUrl ?? null,
    audioData: options.audioData ?? null,
    audioMime: options.audioMime ?? null,
    peaks: options.peaks ?? null,
    audioDuration: options.audioDuration ?? null,
  };
}

// Addresses Resolume treats as a press: they get int 1 when no rule knows them.
const TRIGGER_ENDINGS = [
  'connect',
  'select',
  'clear',
  'play',
  'pause',
  'resync',
  'tempotap',
  'disconnectall',
  'disconnectlayers',
  'connectnextcolumn',
  'connectprevcolumn',
  'connectnextclip',
  'connectprevclip',
  'tempoinc',
  'tempodec',
  'tempopush',
  'tempopull',
  'tempodividetwo',
  'tempomultiplytwo',
];

/** The arguments a new cue of this address starts with. */
export function defaultArgsFor(address: string): OscArg[] {
  if (!address) return [{ type: 'int', value: 1 }];
  try {
    const value = oscAddressSpec(address).value;
    if (value) {
      const def = typeof value.def === 'number' ? value.def : 1;
      if (value.kind === 'int') return [{ type: 'int', value: def }];
      if (value.kind === 'string') return [{ type: 'string', value: '' }];
      return [{ type: 'float', value: def }];
    }
    const lower = address.toLowerCase();
    return TRIGGER_ENDINGS.some((ending) => lower.endsWith(ending))
      ? [{ type: 'int', value: 1 }]
      : [{ type: 'float', value: 1 }];
  } catch {
    return [{ type: 'int', value: 1 }];
  }
}

export interface CueOptions {
  name?: string;
  presetId?: string;
  protocol?: string;
  oscAddress?: string;
  mode?: CueMode;
  host?: string;
  port?: number;
  color?: string;
  args?: OscArg[];
  enabled?: boolean;
  triggerFrame?: number;
  durationFrames?: number;
  [key: string]: unknown;
}

export function makeCue(options: CueOptions = {}): Cue {
  const explicit = options.oscAddress !== undefined || options.presetId !== undefined;
  const presetId = options.presetId ?? 'clips';
  const preset = presetById(presetId);
  const oscAddress = explicit ? (options.oscAddress ?? preset.template.replace(/\*/g, '1')) : '';
  let mode: CueMode;
  if (options.mode) mode = options.mode;
  else {
    let kind: string | undefined;
    try {
      kind = oscAddressSpec(oscAddress).value?.kind;
    } catch {
      kind = undefined;
    }
    mode = kind === 'float' ? 'float' : 'trigger';
  }
  return {
    id: longId(),
    name: options.name || say('store.newCueName'),
    presetId,
    protocol: options.protocol || 'OSC',
    oscAddress,
    mode,
    host: options.host ?? '127.0.0.1',
    port: options.port ?? 7000,
    color: options.color || preset.color || nextCueColor(),
    args: Array.isArray(options.args) && options.args.length > 0 ? options.args : defaultArgsFor(oscAddress),
    enabled: options.enabled ?? true,
    triggerFrame: options.triggerFrame ?? 0,
    durationFrames: options.durationFrames ?? 90,
    isFolder: false,
  };
}
