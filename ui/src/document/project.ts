// The project document: built from the store (exportProject), checked (validateProjectData)
// and repaired into store state (normalizeProject). Every repair is silent: bad values take
// defaults, unknown references are redirected or dropped. Id-keyed maps read from a document
// are made without a prototype, so an id such as "__proto__" stays an ordinary entry.

import { isFloatAddress } from '../catalogue';
import {
  cleanCueMessages,
  cleanFollowClips,
  cleanKeyframes,
  cleanOscArgs,
  cleanNote,
  cleanSongNotes,
  isFollowMode,
  isPlainObject,
  toNumber,
} from '../model/cleaners';
import { defaultTracks, makeFolder } from '../model/constructors';
import { trackKind } from '../model/helpers';
import { longId, shortId } from '../model/ids';
import { emptyMap, hasKey } from '../model/maps';
import { say } from '../model/texts';
import type {
  Clip,
  ClipMap,
  Cue,
  CueMap,
  Folder,
  OscAddressRow,
  OscInput,
  OscOut,
  OscOutputRow,
  ProjectData,
  ProjectDocument,
  Song,
  StoreData,
  Track,
} from '../model/types';
import { audioUrlOf } from './audioRefs';

export const PROJECT_FORMAT = 'orvalis-project';

const NON_MUSIC_KEYS = ['note', 'startOnly', 'hidden', 'follow', 'followSecs', 'followMode', 'followClips', 'followAuto'] as const;

type ExportState = Pick<
  StoreData,
  | 'projectName'
  | 'fps'
  | 'offsetFrames'
  | 'tracks'
  | 'ltc'
  | 'panels'
  | 'folders'
  | 'cues'
  | 'clips'
  | 'musicLibrary'
  | 'resolumeInstances'
  | 'oscInputs'
  | 'oscOutputs'
  | 'oscAddresses'
  | 'activeFolderId'
>;

export function exportProject(state: ExportState, options: { projectName?: string } = {}, now = new Date()): ProjectDocument {
  const songIds = new Set(state.musicLibrary.map((song) => song.id));
  const clips: Record<string, Clip> = emptyMap();
  for (const [id, clip] of Object.entries(state.clips)) {
    const { audioUrl: _url, fired: _fired, ...kept } = clip;
    void _url;
    void _fired;
    const written = kept as Clip;
    if (written.isMusic && written.musicId && songIds.has(written.musicId)) written.audioData = null;
    clips[id] = written;
  }
  const cues: Record<string, Cue> = emptyMap();
  for (const [id, cue] of Object.entries(state.cues)) cues[id] = cue;
  const { reading: _reading, generating: _generating, locked: _locked, ...ltc } = state.ltc;
  void _reading;
  void _generating;
  void _locked;
  const { touchosc: _touchosc, ...panels } = state.panels;
  void _touchosc;
  return {
    __format: PROJECT_FORMAT,
    version: 1,
    savedAt: now.toISOString(),
    projectName: options.projectName !== undefined ? options.projectName : state.projectName,
    fps: state.fps,
    offsetFrames: state.offsetFrames,
    tracks: state.tracks,
    ltc,
    panels,
    folders: state.folders,
    cues,
    clips,
    musicLibrary: state.musicLibrary.map((song) => {
      const { url: _url, ...rest } = song;
      void _url;
      return rest as Song;
    }),
    resolumeInstances: state.resolumeInstances.map((out) => {
      const { connecting: _connecting, ...rest } = out;
      void _connecting;
      return rest;
    }),
    oscInputs: state.oscInputs,
    oscOutputs: state.oscOutputs,
    oscAddresses: state.oscAddresses,
    activeFolderId: state.activeFolderId,
  };
}

const present = (value: unknown): boolean => value !== null && value !== undefined;

/** The first reason the value is not a project document, or null. */
export function validateProjectData(value: unknown): string | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return say('store.invalidEmpty');
  const doc = value as Record<string, unknown>;
  if (doc.__format !== PROJECT_FORMAT) return say('store.invalidNotProject');
  if (present(doc.folders) && !Array.isArray(doc.folders)) return say('store.invalidFolders');
  if (present(doc.cues) && !isPlainObject(doc.cues)) return say('store.invalidCues');
  if (present(doc.clips) && !isPlainObject(doc.clips)) return say('store.invalidClips');
  if (present(doc.musicLibrary) && !Array.isArray(doc.musicLibrary)) return say('store.invalidMusic');
  return null;
}

const text = (value: unknown, fallback: string): string =>
  value === undefined || value === null ? fallback : String(value);

const plainList = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value) ? value.filter(isPlainObject) : [];

function portOf(value: unknown, fallback: number): number {
  const port = Math.round(toNumber(value, NaN));
  return port >= 1 && port <= 65535 ? port : fallback;
}

/** Sets an optional key to its repaired value, or removes it when nothing usable is left. */
function setOrDrop<T extends object, K extends keyof T>(record: T, key: K, value: T[K] | undefined): void {
  if (value === undefined) delete record[key];
  else record[key] = value;
}

/** Repairs one track, keeping its other keys. */
function repairTrack(raw: Record<string, unknown>, emptyName: string | null): Track {
  const name = raw.name === undefined || raw.name === null ? 'V' : String(raw.name);
  return {
    ...raw,
    id: typeof raw.id === 'string' && raw.id !== '' ? raw.id : shortId(),
    name: emptyName !== null && name === '' ? emptyName : name,
    kind: trackKind(raw.kind),
    locked: raw.locked === true,
  };
}

/** The current store's groups a document without them falls back to. */
export type NormalizeBase = Pick<StoreData, 'resolumeInstances' | 'oscInputs' | 'oscOutputs' | 'oscAddresses' | 'ltc' | 'panels'>;

export function normalizeProject(
  doc: Record<string, unknown>,
  audioUrls: Record<string, string>,
  current: NormalizeBase,
): ProjectData {
  // A missing, zero or negative rate falls back to 30.
  const rawFps = toNumber(doc.fps, 30);
  const fps = rawFps > 0 ? rawFps : 30;

  // Songs; a missing or repeated id is replaced by a new one.
  const songIds = new Set<string>();
  const musicLibrary: Song[] = plainList(doc.musicLibrary).map((raw) => {
    const id = typeof raw.id === 'string' && raw.id !== '' && !songIds.has(raw.id) ? raw.id : longId();
    songIds.add(id);
    const song: Song = {
      ...raw,
      id,
      name: raw.name === undefined || raw.name === null ? say('store.untitledTrack') : String(raw.name),
      duration: Math.max(0, toNumber(raw.duration, 0)),
      size: Math.max(0, toNumber(raw.size, 0)),
      peaks: Array.isArray(raw.peaks) ? (raw.peaks as number[]) : [],
      dataUrl: (raw.dataUrl as string | null | undefined) ?? null,
      url: audioUrlOf(raw.dataUrl, audioUrls),
    };
    if ('notes' in raw && present(raw.notes)) song.notes = cleanSongNotes(raw.notes);
    return song;
  });
  const songsById = new Map(musicLibrary.map((song) => [song.id, song]));

  // The document's top-level tracks, for folders without tracks of their own.
  const projectTracks: Track[] | null =
    Array.isArray(doc.tracks) && doc.tracks.length > 0 ? plainList(doc.tracks).map((track) => repairTrack(track, 'V')) : null;

  // Folders; a document without any gets one main folder.
  const folderIds = new Set<string>();
  const folders: Folder[] = plainList(doc.folders).map((raw) => {
    const id = typeof raw.id === 'string' && raw.id !== '' && !folderIds.has(raw.id) ? raw.id : longId();
    folderIds.add(id);
    let tracks: Track[] =
      Array.isArray(raw.tracks) && raw.tracks.length > 0
        ? plainList(raw.tracks).map((track) => repairTrack(track, null))
        : projectTracks
          ? projectTracks.map((track) => ({ ...track }))
          : defaultTracks();
    if (tracks.length === 0) tracks = defaultTracks();
    const folder: Folder = {
      ...raw,
      id,
      name: text(raw.name, 'Folder'),
      isFolder: true,
      color: typeof raw.color === 'string' && raw.color !== '' ? raw.color : 'var(--orange)',
      offsetFrames: Math.max(0, Math.round(toNumber(raw.offsetFrames, 0))),
      children: Array.isArray(raw.children) ? raw.children.filter((child): child is string => typeof child === 'string') : [],
      tracks,
    };
    return folder;
  });
  if (folders.length === 0) folders.push(makeFolder(say('store.mainFolderName')));

  // Cues, keyed by id; folder entries in the cue map are skipped.
  const cues: CueMap = emptyMap();
  const rawCues = isPlainObject(doc.cues) ? doc.cues : {};
  for (const key of Object.keys(rawCues)) {
    const raw = rawCues[key];
    if (!isPlainObject(raw) || raw.isFolder) continue;
    const cue = {
      ...raw,
      id: key,
      name: text(raw.name, 'Cue'),
      protocol: typeof raw.protocol === 'string' && raw.protocol !== '' ? raw.protocol : 'OSC',
      oscAddress: typeof raw.oscAddress === 'string' ? raw.oscAddress : '',
      enabled: raw.enabled !== false,
      args: cleanOscArgs(raw.args) ?? [{ type: 'int', value: 1 }],
      durationFrames: Math.max(1, Math.round(toNumber(raw.durationFrames, 90))),
      triggerFrame: Math.max(0, Math.round(toNumber(raw.triggerFrame, 0))),
      color: typeof raw.color === 'string' && raw.color !== '' ? raw.color : 'var(--neon-green)',
      isFolder: false,
    } as Cue;
    // Release arguments and extra messages are optional: what is not a list is dropped, so the
    // release sends int 0 and the cue sends its own message only.
    setOrDrop(cue, 'upArgs', cleanOscArgs(raw.upArgs));
    setOrDrop(cue, 'more', cleanCueMessages(raw.more));
    cues[key] = cue;
  }

  // Each cue ends in one folder, the first that lists it.
  const claimed = new Set<string>();
  const children = new Map<string, string[]>();
  for (const folder of folders) {
    const kept: string[] = [];
    for (const id of folder.children) {
      if (hasKey(cues, id) && !claimed.has(id)) {
        claimed.add(id);
        kept.push(id);
      }
    }
    children.set(folder.id, kept);
  }

  // Clips. Each lands on a track of its folder (the first folder when its own is gone); a cue
  // clip without its cue is dropped, and a cue no folder listed joins its first clip's folder.
  const clips: ClipMap = emptyMap();
  const rawClips = isPlainObject(doc.clips) ? doc.clips : {};
  const folderById = new Map(folders.map((folder) => [folder.id, folder]));
  const withKeyframes = new Set<string>();
  for (const key of Object.keys(rawClips)) {
    const raw = rawClips[key];
    if (!isPlainObject(raw)) continue;
    const { fired: _fired, ...rest } = raw;
    void _fired;
    const folder = folderById.get(raw.folderId as string) ?? folders[0];
    const isMusic = raw.isMusic === true;
    let track = folder.tracks.find((candidate) => candidate.id === raw.track);
    if (!track) track = folder.tracks.find((candidate) => candidate.kind === (isMusic ? 'audio' : 'video')) ?? folder.tracks[0];
    const clip: Clip = {
      ...(rest as Partial<Clip>),
      id: key,
      cueId: isMusic ? ((raw.cueId as string | null | undefined) ?? null) : (raw.cueId as string),
      folderId: folder.id,
      track: track.id,
      startFrame: Math.max(0, Math.round(toNumber(raw.startFrame, 0))),
      durationFrames: Math.max(1, Math.round(toNumber(raw.durationFrames, fps))),
      color: raw.color as string,
      name: raw.name as string,
      isMusic,
      musicId: (raw.musicId as string | null | undefined) ?? null,
      audioUrl: null,
      audioData: (raw.audioData as string | null | undefined) ?? null,
      audioMime: (raw.audioMime as string | null | undefined) ?? null,
      peaks: Array.isArray(raw.peaks) ? (raw.peaks as number[]) : null,
      audioDuration: typeof raw.audioDuration === 'number' ? raw.audioDuration : null,
    };
    // Per-clip arguments replace the cue's only when they are a list.
    setOrDrop(clip, 'args', cleanOscArgs(raw.args));
    setOrDrop(clip, 'upArgs', cleanOscArgs(raw.upArgs));
    if ('keyframes' in raw) {
      const keyframes = cleanKeyframes(raw.keyframes);
      if (keyframes) clip.keyframes = keyframes;
      else delete clip.keyframes;
    }
    if (isMusic) {
      for (const key of NON_MUSIC_KEYS) delete clip[key];
      const song = clip.musicId ? songsById.get(clip.musicId) : undefined;
      if (!clip.audioData && song) clip.audioData = song.dataUrl;
      clip.audioUrl = song?.url ?? audioUrlOf(clip.audioData, audioUrls);
      if (song && (!clip.peaks || clip.peaks.length === 0)) clip.peaks = song.peaks;
      if (song && clip.audioDuration === null) clip.audioDuration = song.duration;
    } else {
      const cueId = typeof raw.cueId === 'string' ? raw.cueId : null;
      if (cueId === null || !hasKey(cues, cueId)) continue;
      clip.cueId = cueId;
      const note = cleanNote(raw.note);
      if (note) clip.note = note;
      else delete clip.note;
      for (const flag of ['startOnly', 'hidden', 'follow', 'followAuto'] as const) {
        if (raw[flag] === true) clip[flag] = true;
        else delete clip[flag];
      }
      if (typeof raw.followSecs === 'number' && raw.followSecs > 0) clip.followSecs = raw.followSecs;
      else delete clip.followSecs;
      if (isFollowMode(raw.followMode)) clip.followMode = raw.followMode;
      else delete clip.followMode;
      const followClips = cleanFollowClips(raw.followClips);
      if (followClips) clip.followClips = followClips;
      else delete clip.followClips;
      if (!claimed.has(cueId)) {
        claimed.add(cueId);
        children.get(folder.id)!.push(cueId);
      }
      if (clip.keyframes && clip.keyframes.length > 0) withKeyframes.add(cueId);
    }
    clips[key] = clip;
  }

  // Cues that no folder or clip claimed go to the first folder.
  for (const id of Object.keys(cues)) {
    if (!claimed.has(id)) {
      claimed.add(id);
      children.get(folders[0].id)!.push(id);
    }
  }
  const finalFolders = folders.map((folder) => ({ ...folder, children: children.get(folder.id) ?? [] }));

  // A cue without a known mode is a float cue when its address takes a float or one of its
  // clips has a curve, else a trigger cue.
  for (const id of Object.keys(cues)) {
    const cue = cues[id];
    if (cue.mode === 'trigger' || cue.mode === 'hold' || cue.mode === 'float') continue;
    cues[id] = { ...cue, mode: isFloatAddress(cue.oscAddress) || withKeyframes.has(id) ? 'float' : 'trigger' };
  }

  // OSC endpoints; without any in the document the current ones stay.
  const outs: OscOut[] = plainList(doc.resolumeInstances).map((raw) => ({
    id: text(raw.id, '') || shortId(),
    name: text(raw.name, 'OSC Out'),
    host: text(raw.host, '127.0.0.1'),
    port: portOf(raw.port, 7001),
    connected: raw.connected === true,
  }));
  const inputs: OscInput[] = plainList(doc.oscInputs).map((raw) => ({
    id: text(raw.id, '') || shortId(),
    name: text(raw.name, 'OSC In'),
    host: text(raw.host, '0.0.0.0'),
    port: portOf(raw.port, 7000),
  }));
  const oscOutputs: OscOutputRow[] = Array.isArray(doc.oscOutputs)
    ? (plainList(doc.oscOutputs) as OscOutputRow[])
    : current.oscOutputs;
  const oscAddresses: OscAddressRow[] =
    Array.isArray(doc.oscAddresses) && doc.oscAddresses.length > 0
      ? (plainList(doc.oscAddresses) as OscAddressRow[])
      : current.oscAddresses;

  // LTC settings: the document's over the current ones; live flags never come from a file.
  const docLtc = isPlainObject(doc.ltc) ? { ...doc.ltc } : {};
  delete docLtc.reading;
  delete docLtc.generating;
  delete docLtc.locked;
  const ltc = { ...current.ltc, ...docLtc, reading: false, generating: false, locked: false } as StoreData['ltc'];
  if (!(typeof ltc.frames === 'number' && ltc.frames > 0)) ltc.frames = fps;

  // The active folder, the first when the document's is gone.
  const active = finalFolders.find((folder) => folder.id === doc.activeFolderId) ?? finalFolders[0];

  // Panels; the TouchOSC panel flag is this machine's.
  const panels = isPlainObject(doc.panels)
    ? ({ ...current.panels, ...doc.panels, touchosc: current.panels.touchosc } as StoreData['panels'])
    : current.panels;

  return {
    projectName: text(doc.projectName, '') || say('store.untitledProject'),
    fps,
    offsetFrames: active.offsetFrames,
    tracks: active.tracks,
    ltc,
    panels,
    folders: finalFolders,
    cues,
    clips,
    musicLibrary,
    resolumeInstances:
      outs.length > 0 ? outs : current.resolumeInstances.map((out) => ({ ...out, connecting: false })),
    oscInputs: inputs.length > 0 ? inputs : current.oscInputs,
    oscOutputs,
    oscAddresses,
    activeFolderId: active.id,
  };
}

/** Error thrown for a document that fails validation; its message is the reason. */
export class ProjectValidationError extends Error {}
