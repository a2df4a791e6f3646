// The BPM companion's link: its status in the store, its pad table, and the show state this
// program publishes to it (sent only when the text changed; REC and the playing folder at once,
// everything else after one 120 ms wait).

import { bridge as pageBridge, type Bridge } from '../bridge';
import { audioRefId } from '../document/audioRefs';
import { cueMessages } from '../firing/messages';
import type { BpmLink, Clip, Cue, CueMap, Folder, OscArg, OscOut, StoreData } from '../model/types';
import { useStore } from '../store';
import { companions as pageCompanions, type Companions } from './hooks';
import { startLinkPoll } from './linkPoll';

export const BPM_PUBLISH_MS = 120;
export const BPM_POLL_MS = 1500;
export const MAX_PUBLISHED_CUES = 3000;

export type BpmSource = Pick<
  StoreData,
  | 'folders'
  | 'clips'
  | 'cues'
  | 'fps'
  | 'projectName'
  | 'activeFolderId'
  | 'playingFolderId'
  | 'midiRec'
  | 'resolumeInstances'
  | 'musicLibrary'
  | 'ltc'
>;

interface PublishedMessage {
  address: string;
  args: OscArg[];
  targets: { host: string; port: number }[];
}

function messageOf(cue: Cue, outs: readonly OscOut[], args?: OscArg[]): PublishedMessage | null {
  const res = cueMessages(cue, outs, args);
  if ('skip' in res) return null;
  return { address: res.address, args: res.args, targets: res.targets.map((t) => ({ host: t.host, port: t.port })) };
}

const INT_ZERO: OscArg[] = [{ type: 'int', value: 0 }];

/** The published cue list; rebuilt only when cues, folders or OSC Outs change. */
function cueList(cues: CueMap, folders: readonly Folder[], outs: readonly OscOut[]): unknown[] {
  const owner = new Map<string, string>();
  for (const f of folders) for (const id of f.children) if (!owner.has(id)) owner.set(id, f.id);
  const out: unknown[] = [];
  for (const cue of Object.values(cues)) {
    if (out.length >= MAX_PUBLISHED_CUES) break;
    if (!cue || cue.isFolder) continue;
    const mode = cue.mode ?? 'trigger';
    out.push({
      id: cue.id,
      name: cue.name,
      color: cue.color,
      mode,
      address: cue.oscAddress,
      folderId: owner.get(cue.id) ?? null,
      midiKey: cue.midiKey,
      enabled: cue.enabled !== false,
      down: messageOf(cue, outs),
      up: mode === 'hold' ? messageOf(cue, outs, cue.upArgs?.length ? cue.upArgs : INT_ZERO) : null,
    });
  }
  return out;
}

let cueMemo: { cues: CueMap; folders: readonly Folder[]; outs: readonly OscOut[]; list: unknown[] } | null = null;

function cachedCueList(s: BpmSource): unknown[] {
  if (cueMemo && cueMemo.cues === s.cues && cueMemo.folders === s.folders && cueMemo.outs === s.resolumeInstances) {
    return cueMemo.list;
  }
  const list = cueList(s.cues, s.folders, s.resolumeInstances);
  cueMemo = { cues: s.cues, folders: s.folders, outs: s.resolumeInstances, list };
  return list;
}

function musicOf(s: BpmSource): unknown[] {
  const songs = new Map(s.musicLibrary.map((song) => [song.id, song]));
  const clips = Object.values(s.clips).filter((c): c is Clip => !!c && c.isMusic === true);
  clips.sort((a, b) =>
    a.folderId === b.folderId ? a.startFrame - b.startFrame : a.folderId < b.folderId ? -1 : 1,
  );
  return clips.map((clip) => {
    const song = clip.musicId ? songs.get(clip.musicId) : undefined;
    return {
      id: clip.id,
      folderId: clip.folderId,
      musicId: clip.musicId,
      name: clip.name || song?.name || '',
      audio: audioRefId(clip.audioData) ?? audioRefId(song?.dataUrl) ?? null,
      mime: clip.audioMime ?? song?.mime ?? null,
      startFrame: clip.startFrame,
      durationFrames: clip.durationFrames,
      audioOffset: clip.audioOffset ?? 0,
      audioDuration: clip.audioDuration ?? song?.duration ?? 0,
    };
  });
}

/** The show as the BPM companion reads it, as JSON text. */
export function bpmLinkState(s: BpmSource): string {
  return JSON.stringify({
    app: 'Orvalis',
    fps: Math.round(s.fps) || 30,
    project: s.projectName || '',
    activeFolderId: s.activeFolderId || null,
    playingFolderId: s.playingFolderId || null,
    rec: { armed: s.midiRec.armed, midi: s.midiRec.midi, osc: s.midiRec.osc },
    ltc: { reading: s.ltc.reading === true },
    folders: s.folders.map((f) => ({ id: f.id, name: f.name, offsetFrames: f.offsetFrames })),
    music: musicOf(s),
    cues: cachedCueList(s),
    outs: s.resolumeInstances.map((o) => ({ id: o.id, name: o.name, host: o.host, port: o.port })),
  });
}

export interface LinkClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageClock: LinkClock = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const WATCHED: readonly (keyof BpmSource)[] = [
  'folders',
  'clips',
  'cues',
  'fps',
  'activeFolderId',
  'playingFolderId',
  'midiRec',
  'resolumeInstances',
  'musicLibrary',
];

/** Whether a change matters to the companion, and whether it goes out at once. */
export function bpmChange(next: BpmSource, prev: BpmSource): 'none' | 'now' | 'later' {
  if (next.midiRec !== prev.midiRec || next.playingFolderId !== prev.playingFolderId) return 'now';
  if (WATCHED.some((k) => next[k] !== prev[k]) || next.ltc.reading !== prev.ltc.reading) return 'later';
  return 'none';
}

/** Sends the state when its text differs from the last one sent; one 120 ms timer for the rest. */
export function makeBpmPublisher(send: (json: string) => void, read: () => BpmSource, clock: LinkClock = pageClock) {
  let last: string | null = null;
  let timer: unknown = null;
  const publish = (): void => {
    if (timer !== null) {
      clock.clearTimeout(timer);
      timer = null;
    }
    const text = bpmLinkState(read());
    if (text === last) return;
    last = text;
    send(text);
  };
  return {
    publish,
    /** A status that says connected: the companion may have restarted, so send again. */
    republish(): void {
      last = null;
      publish();
    },
    changed(next: BpmSource, prev: BpmSource): void {
      const how = bpmChange(next, prev);
      if (how === 'now') publish();
      else if (how === 'later' && timer === null) {
        timer = clock.setTimeout(() => {
          timer = null;
          publish();
        }, BPM_PUBLISH_MS);
      }
    },
  };
}

export function readLinkStatus(raw: unknown): BpmLink {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  return {
    connected: r.connected === true,
    app: typeof r.app === 'string' ? r.app : '',
    ver: typeof r.ver === 'string' ? r.ver : '',
    presses: typeof r.presses === 'number' && Number.isFinite(r.presses) ? r.presses : 0,
  };
}

function sameStatus(a: BpmLink, b: BpmLink): boolean {
  return a.connected === b.connected && a.app === b.app && a.ver === b.ver && a.presses === b.presses;
}

export type BpmBridge = Pick<Bridge, 'bpmLinkState' | 'bpmLinkStatus' | 'onBpmLink' | 'onBpmPads'>;

/** The BPM companion's link of one page. */
export function createBpmLink(deps: { bridge: BpmBridge; companions: Companions }) {
  const { bridge } = deps;
  const { registerCompanionHooks, setBpmPads } = deps.companions;
  let started = false;

  /** Once per page: the link status, the pad table and publishing. */
  function startBpmLink(): void {
    if (started) return;
    started = true;
    registerCompanionHooks();
    const publisher = makeBpmPublisher(
      (json) => void Promise.resolve(bridge.bpmLinkState(json)).catch(() => undefined),
      () => useStore.getState(),
    );
    const apply = (status: BpmLink): void => {
      if (!sameStatus(status, useStore.getState().bpmLink)) useStore.setState({ bpmLink: status });
      if (status.connected) publisher.republish();
    };
    void bridge.onBpmLink((raw) => apply(readLinkStatus(raw)));
    void bridge.onBpmPads((payload) => {
      try {
        setBpmPads(payload, useStore.getState().cues);
      } catch (error) {
        console.error(error);
      }
    });
    startLinkPoll(async () => {
      const status = readLinkStatus(await bridge.bpmLinkStatus());
      if (status.connected !== useStore.getState().bpmLink.connected) apply(status);
    }, BPM_POLL_MS);
    useStore.subscribe((next, prev) => {
      if (next.bpmLink.connected) publisher.changed(next, prev);
    });
  }

  return { startBpmLink };
}

/** The page's BPM companion link. */
export const bpmLink = createBpmLink({ bridge: pageBridge, companions: pageCompanions });
