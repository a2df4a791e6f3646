// The interface's half of the backup machines: it keeps the configuration and the status in the
// store, applies a show the back end fetched from the leading machine and acknowledges it, tells
// the back end which folder plays, and on a following machine follows the leader's transport
// (LTC on or off, internal play, position). The back end decides who sends what; this module
// only mirrors and follows.

import type { StoreApi } from 'zustand';
import { bridge as pageBridge, errorText } from '../bridge';
import { resolveAudioUrls as resolvePageAudio, type ResolvedAudio } from '../audio/audioStore';
import { isPlainObject } from '../model/cleaners';
import { say } from '../model/texts';
import type { FolderId } from '../model/types';
import { forcePush as pushSession } from '../session';
import type { Store } from '../store/types';
import { useStore } from '../store/useStore';

export const POLL_MS = 250;
/** A leader's position older than this is not followed: it says too little about now. */
export const MAX_POSITION_AGE_MS = 150;

export interface BackupConfig {
  enabled: boolean;
  group: string;
  role: number;
  name: string;
  peers: string[];
  follow: boolean;
}

/** The leading machine as the status names it. */
export interface LeaderSource {
  id: string;
  name: string;
  ip: string;
  src: string;
  pos: number;
  fps: number;
  running: boolean;
  folder: string | null;
  sh: string;
  ms: number;
}

/** The back end's calls this module makes. */
export interface BackupBackend {
  backupGetConfig(): Promise<unknown>;
  backupSetConfig(config: unknown): Promise<unknown>;
  backupStatus(): Promise<unknown>;
  backupApplied(sh: unknown, from: unknown): Promise<unknown>;
  backupSetFolder(folder: unknown): Promise<unknown>;
  onBackupEvent(name: 'backup-peers' | 'backup-takeover' | 'backup-show', handler: (payload: unknown) => void): unknown;
}

export interface BackupDeps {
  backend: BackupBackend;
  store: Pick<StoreApi<Store>, 'getState' | 'setState' | 'subscribe'>;
  resolveAudioUrls(document: unknown): Promise<ResolvedAudio>;
  /** Pushes the session text at once, so that the back end's show fingerprint follows. */
  forcePush(): void;
  log(mark: string, text: string): void;
  setInterval(callback: () => void, ms: number): unknown;
}

// --- reading the back end's records ---

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const num = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

/** The configuration the store holds, or null when there is none (no back end yet). */
export function configOf(value: unknown): BackupConfig | null {
  if (!isPlainObject(value)) return null;
  return {
    enabled: value.enabled === true,
    group: text(value.group),
    role: Math.min(3, Math.max(1, Math.round(num(value.role)) || 1)),
    name: text(value.name),
    peers: Array.isArray(value.peers) ? value.peers.filter((p): p is string => typeof p === 'string') : [],
    follow: value.follow === true,
  };
}

/** The leader of a status record, or null when the status names none. */
export function sourceOf(status: unknown): LeaderSource | null {
  if (!isPlainObject(status) || !isPlainObject(status.source)) return null;
  const s = status.source;
  return {
    id: text(s.id),
    name: text(s.name),
    ip: text(s.ip),
    src: text(s.src),
    pos: num(s.pos),
    fps: num(s.fps),
    running: s.running === true,
    folder: typeof s.folder === 'string' && s.folder !== '' ? s.folder : null,
    sh: text(s.sh),
    ms: num(s.ms),
  };
}

/** "Other IPs" as typed: split at blanks, commas and semicolons, empty parts dropped. */
export function splitPeers(typed: string): string[] {
  return typed
    .split(/[\s,;]+/)
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

/**
 * The frame this machine should stand at to match the leader: its position moved on by the
 * age of the report, less the folder's offset; null when the report is too old to trust.
 */
export function leaderFrame(
  source: Pick<LeaderSource, 'pos' | 'fps' | 'ms'>,
  localFps: number,
  offsetFrames: number,
): number | null {
  const age = Math.max(0, source.ms);
  if (age > MAX_POSITION_AGE_MS) return null;
  const rate = source.fps || localFps;
  return Math.max(0, Math.round(source.pos + (age / 1000) * rate - offsetFrames));
}

/** How far this machine may lag or lead before it seeks: 20 % of a second, at least 3 frames. */
export function seekTolerance(fps: number): number {
  return Math.max(3, Math.round(fps * 0.2));
}

interface TransportOps {
  resume(): unknown;
  pause(): unknown;
}

function transportOf(state: Store): TransportOps | null {
  const candidate = state._transport as Record<string, unknown> | null;
  if (!candidate || typeof candidate.resume !== 'function' || typeof candidate.pause !== 'function') return null;
  return candidate as unknown as TransportOps;
}

const settle = (value: unknown): void => {
  if (value instanceof Promise) value.catch(() => undefined);
};

export function createBackupModule(deps: BackupDeps) {
  const { backend, store, log } = deps;

  let started = false;
  let polling = false;
  /** The leader followed last and whether it chased LTC then (null: not known). */
  let followedId: string | null = null;
  let followedLtc: boolean | null = null;
  /** This machine plays because the leader plays. */
  let playingForLeader = false;
  /** Received shows being applied: the following waits meanwhile. */
  let applying = 0;
  /** The folder last told to the back end; undefined until the first change after start. */
  let sentFolder: FolderId | null | undefined;

  const forgetLeader = (): void => {
    followedId = null;
    followedLtc = null;
  };

  function followLeader(status: unknown, config: unknown): void {
    const cfg = configOf(config);
    const source = sourceOf(status);
    if (!cfg?.follow || !source) {
      forgetLeader();
      playingForLeader = false;
      return;
    }
    if (applying > 0) return;
    const name = source.name || '?';
    let state = store.getState();

    const ltc = source.src === 'ltc';
    const isNew = source.id !== followedId;
    const reading = state.ltc.reading;
    if ((isNew && ltc && !reading) || (!isNew && followedLtc !== null && ltc !== followedLtc)) {
      if (ltc && !reading) {
        log('·', say('backup.logFollowLtcOn', { name }));
        settle(state.setLtcActive(true));
      } else if (!ltc && reading && !isNew) {
        log('·', say('backup.logFollowLtcOff', { name }));
        settle(state.setLtcActive(false));
      }
    }
    followedId = source.id;
    followedLtc = ltc;

    state = store.getState();
    if (state.ltc.reading) {
      playingForLeader = false;
      return;
    }
    const transport = transportOf(state);
    if (!transport) return;
    if (source.src === 'clock' && source.running) {
      const folder = state.folders.find((f) => f.id === source.folder);
      if (!folder) return;
      const fps = Math.round(state.fps) || 30;
      const target = leaderFrame(source, fps, folder.offsetFrames);
      if (target === null) return;
      if (state.running) {
        if (state.playingFolderId === folder.id && Math.abs(state.currentFrame - target) > seekTolerance(fps)) {
          state.seekTo(target);
        }
        return;
      }
      if (state.activeFolderId !== folder.id) state.setActiveFolder(folder.id);
      store.setState({
        folderPlayheads: { ...store.getState().folderPlayheads, [folder.id]: target },
        playingFolderId: folder.id,
        transportMode: 'paused',
      });
      playingForLeader = true;
      log('·', say('backup.logFollowPlay', { name }));
      settle(transport.resume());
    } else if (playingForLeader && state.running) {
      playingForLeader = false;
      log('·', say('backup.logFollowStop', { name }));
      settle(transport.pause());
    }
  }

  async function applyLeaderShow(event: unknown): Promise<void> {
    if (!isPlainObject(event) || typeof event.light !== 'string') return;
    const from = text(event.from);
    const name = from || '?';
    const songs = num(event.songs);
    applying += 1;
    try {
      const light: unknown = JSON.parse(event.light);
      const project = isPlainObject(light) ? light.project : undefined;
      if (!isPlainObject(project)) return;
      const resolved = await deps.resolveAudioUrls(project);
      // Read right before the swap: an edit made while the songs resolved counts too.
      const hadUnsavedEdits = store.getState().dirty;
      store.getState().applySyncedShow(project, { audioUrls: resolved.urls });
      deps.forcePush();
      await backend.backupApplied(event.sh, from);
      // Unsaved edits replaced by the leader's show stay one undo step away; the line naming the
      // sender carries the "!" mark then, so the operator sees that something local was set aside.
      log(hadUnsavedEdits ? '!' : '·', say('backup.logSynced', { name, n: songs }));
    } catch (error) {
      log('!', say('backup.logSyncFailed', { error: errorText(error) }));
    } finally {
      applying -= 1;
    }
  }

  async function poll(): Promise<void> {
    if (polling || configOf(store.getState().backupConfig)?.enabled !== true) return;
    polling = true;
    try {
      const status = await backend.backupStatus();
      if (status === null || status === undefined) return;
      // Turned off while the answer travelled: the status stays empty.
      if (configOf(store.getState().backupConfig)?.enabled !== true) return;
      store.setState({ backupStatus: status });
      followLeader(status, store.getState().backupConfig);
    } catch {
      // the next poll asks again
    } finally {
      polling = false;
    }
  }

  function tellFolder(state: Store): void {
    const folder = state.playingFolderId ?? null;
    if (folder === sentFolder) return;
    sentFolder = folder;
    settle(backend.backupSetFolder(folder));
  }

  function startBackup(): void {
    if (started) return;
    started = true;
    void backend
      .backupGetConfig()
      .then((config) => {
        if (config !== null && config !== undefined) store.setState({ backupConfig: config });
      })
      .catch(() => undefined);
    const listen = (name: 'backup-peers' | 'backup-takeover' | 'backup-show', handler: (payload: unknown) => void): void => {
      settle(backend.onBackupEvent(name, handler));
    };
    listen('backup-show', (payload) => void applyLeaderShow(payload));
    listen('backup-takeover', (payload) => {
      const event = isPlainObject(payload) ? payload : {};
      log('!', say('backup.logTakeover', { name: text(event.from) || '?', n: num(event.sent) }));
    });
    listen('backup-peers', (payload) => {
      if (isPlainObject(payload)) store.setState({ backupStatus: payload });
    });
    deps.setInterval(() => void poll(), POLL_MS);
    store.subscribe((state) => tellFolder(state));
  }

  async function saveBackupConfig(patch: Partial<BackupConfig>): Promise<void> {
    const state = store.getState();
    const current = isPlainObject(state.backupConfig) ? state.backupConfig : {};
    const next = { ...current, ...patch };
    store.setState(patch.enabled === false ? { backupConfig: next, backupStatus: null } : { backupConfig: next });
    if (patch.enabled === true) forgetLeader();
    try {
      const reply = await backend.backupSetConfig(next);
      if (reply !== null && reply !== undefined) store.setState({ backupConfig: reply });
    } catch (error) {
      log('!', errorText(error));
    }
  }

  return { startBackup, saveBackupConfig, applyLeaderShow, followLeader, poll };
}

export type BackupModule = ReturnType<typeof createBackupModule>;

const pageModule = createBackupModule({
  backend: pageBridge,
  store: useStore,
  resolveAudioUrls: resolvePageAudio,
  forcePush: () => pushSession(),
  log: (mark, line) => useStore.getState()._pushOscLog(mark, line),
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
});

/** Starts the module once per page. */
export const startBackup = pageModule.startBackup;
export const saveBackupConfig = pageModule.saveBackupConfig;
export const applyLeaderShow = pageModule.applyLeaderShow;
export const followLeader = pageModule.followLeader;
