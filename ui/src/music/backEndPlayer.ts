// Songs in the window: the back end plays them itself, each placed by its own clock on the
// output the operator chose, because the web view's media elements stall, seek wrongly on a busy
// machine and cannot choose an output. The page tells the back end which music clips exist,
// which folder the clock plays and which output was chosen; it marks the clips whose song
// cannot play and logs what the player reports. The page's own element engine (playback.ts)
// plays the songs only in a plain browser, where there is no back end.

import type { Unlisten } from '../host';
import { audioRefId } from '../document/audioRefs';
import { say } from '../model/texts';
import type { StoreData } from '../model/types';
import { setMusicFaults } from './faults';

/** A music clip as the back end's player reads it (frames of its folder, seconds into the song). */
export interface PlayerClip {
  id: string;
  folder: string;
  /** The song's audio store id; empty when the clip has none. */
  audio: string;
  start: number;
  dur: number;
  offset: number;
  name: string;
}

export interface PlayerClips {
  /** The folder the clock plays: the playing folder, else the active one. */
  folder: string | null;
  clips: PlayerClip[];
}

type ShowState = Pick<StoreData, 'clips' | 'musicLibrary' | 'playingFolderId' | 'activeFolderId'>;

/** Every music clip of the show with its song's audio id, in clip id order. */
export function playerClips(state: ShowState): PlayerClips {
  const songs = new Map(state.musicLibrary.map((song) => [song.id, song]));
  const clips: PlayerClip[] = [];
  for (const clip of Object.values(state.clips)) {
    if (!clip.isMusic) continue;
    const song = clip.musicId ? songs.get(clip.musicId) : undefined;
    const offset = Number(clip.audioOffset);
    clips.push({
      id: clip.id,
      folder: clip.folderId,
      audio: audioRefId(song?.dataUrl) ?? audioRefId(clip.audioData) ?? '',
      start: Math.max(0, Math.round(Number(clip.startFrame) || 0)),
      dur: Math.max(1, Math.round(Number(clip.durationFrames) || 0)),
      offset: Number.isFinite(offset) && offset > 0 ? offset : 0,
      name: clip.name || clip.id,
    });
  }
  clips.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return { folder: state.playingFolderId || state.activeFolderId || null, clips };
}

/** The player's "music-state": the clips whose song cannot play. */
interface Fault {
  id: string;
  name: string;
  error: string;
}

function faultsOf(payload: unknown): Fault[] {
  const list = (payload as { faults?: unknown } | null)?.faults;
  if (!Array.isArray(list)) return [];
  return list
    .filter((item): item is Fault => !!item && typeof item === 'object' && typeof (item as Fault).id === 'string')
    .map((item) => ({ id: item.id, name: String(item.name ?? ''), error: String(item.error ?? '') }));
}

/** The player's "music-output". */
interface OutputReport {
  chosen: string;
  sink: string;
  description: string;
  fallback: boolean;
  gone: boolean;
  error: string;
}

function outputOf(payload: unknown): OutputReport {
  const p = (payload ?? {}) as Partial<Record<keyof OutputReport, unknown>>;
  return {
    chosen: String(p.chosen ?? ''),
    sink: String(p.sink ?? ''),
    description: String(p.description ?? ''),
    fallback: p.fallback === true,
    gone: p.gone === true,
    error: String(p.error ?? ''),
  };
}

export interface PlayerLinkDeps {
  getState(): StoreData;
  subscribe(listener: (state: StoreData) => void): () => void;
  setClips(folder: string | null, clips: PlayerClip[]): Promise<void>;
  setOutput(name: string): Promise<void>;
  onState(handler: (payload: unknown) => void): Promise<Unlisten>;
  onOutput(handler: (payload: unknown) => void): Promise<Unlisten>;
  /** The player's status, whose faults a page opened after they were reported has not heard. */
  status(): Promise<unknown>;
  log(text: string): void;
  /** The page's debug handle when it was asked for, else undefined. */
  debugHandle?(): Record<string, unknown> | undefined;
}

/** Keeps the back end's player told of the show and reports what it says; returns its stop. */
export function startBackEndPlayer(deps: PlayerLinkDeps): () => void {
  let stopped = false;
  let seen: [StoreData['clips'], StoreData['musicLibrary'], string | null] | null = null;
  let sentClips = '';
  let sentOutput: string | null = null;
  // A fault is logged once for each reason a clip gets.
  const logged = new Map<string, string>();
  let lastOutputError = '';
  const unlisten: Unlisten[] = [];

  const onStore = (state: StoreData): void => {
    if (stopped) return;
    const folder = state.playingFolderId || state.activeFolderId || null;
    if (!seen || seen[0] !== state.clips || seen[1] !== state.musicLibrary || seen[2] !== folder) {
      seen = [state.clips, state.musicLibrary, folder];
      const message = playerClips(state);
      const text = JSON.stringify(message);
      if (text !== sentClips) {
        sentClips = text;
        void deps.setClips(message.folder, message.clips);
      }
    }
    const output = state.ltc.audioOutput ?? '';
    if (output !== sentOutput) {
      sentOutput = output;
      void deps.setOutput(output);
    }
  };

  const onState = (payload: unknown): void => {
    if (stopped) return;
    const faults = faultsOf(payload);
    const byClip: Record<string, string> = {};
    for (const fault of faults) {
      byClip[fault.id] = fault.error;
      if (logged.get(fault.id) === fault.error) continue;
      logged.set(fault.id, fault.error);
      deps.log(say('audio.cannotPlayMusic', { name: fault.name || fault.id, error: fault.error }));
    }
    for (const id of [...logged.keys()]) if (!(id in byClip)) logged.delete(id);
    setMusicFaults(byClip);
  };

  const onOutput = (payload: unknown): void => {
    if (stopped) return;
    const report = outputOf(payload);
    if (report.gone) {
      deps.log(say('audio.outputGone', { name: report.chosen, output: report.description || report.sink }));
    }
    if (report.error && report.error !== lastOutputError) deps.log(say('audio.outputFailed', { error: report.error }));
    lastOutputError = report.error;
  };

  void deps.onState(onState).then((off) => {
    if (stopped) {
      off();
      return;
    }
    unlisten.push(off);
    void deps.status().then((status) => onState(status));
  });
  void deps.onOutput(onOutput).then((off) => (stopped ? off() : unlisten.push(off)));
  const unsubscribe = deps.subscribe(onStore);
  onStore(deps.getState());

  // On the debug handle, `music` is what the player says of its songs, its clock and its output.
  const handle = deps.debugHandle?.();
  const music = (): Promise<unknown> => deps.status();
  if (handle) handle.music = music;

  return () => {
    stopped = true;
    unsubscribe();
    for (const off of unlisten) off();
    setMusicFaults({});
    if (handle && handle.music === music) delete handle.music;
  };
}
