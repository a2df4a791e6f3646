// Keeps the back end told about the open show, so that nothing is lost when the interface or
// the whole program goes down. Two texts go out: the session light (the whole document with
// its path, the unsaved-changes mark and the discarded mark), which the back end holds in
// memory and autosaves, and the interface state (transport, folders, playheads, zoom, flags),
// autosaved beside it. At start the mirror decides what to bring back: the session still in
// the back end's memory (a reloaded page), else the autosave, else the last saved file.

import type { StoreApi } from 'zustand';
import { bridge as pageBridge } from '../bridge';
import { resolveAudioUrls as resolvePageAudio, type ResolvedAudio } from '../audio/audioStore';
import { PROJECT_FORMAT, validateProjectData } from '../document/project';
import { isPlainObject } from '../model/cleaners';
import { copyMap, hasKey } from '../model/maps';
import { getEditSeq, quietly } from '../store/history';
import { storeHooks } from '../store/hooks';
import type { Store } from '../store/types';
import { useStore } from '../store/useStore';
import { parsePort, storedWebPort } from './webPort';

export const LIGHT_DELAY_MS = 1000;
/** While the show plays the light (a whole document) goes out less often. */
export const LIGHT_DELAY_PLAYING_MS = 2500;
export const UI_STATE_DELAY_MS = 400;
/** The interface state's period, and the least interval for changes of position only. */
export const UI_STATE_PERIOD_MS = 3000;

export interface SessionLight {
  v: number;
  at: number;
  path: string | null;
  dirty: boolean;
  discarded: boolean;
  project: unknown;
}

export type RestoreSource = 'ram' | 'disk';

export type RestoreResult =
  | { restored: true; source: RestoreSource; path: string | null; dirty: boolean; missing: string[] }
  | {
      restored: false;
      /** A saved file to open instead. */
      reopen?: string | null;
      /** The user had quit without saving. */
      discarded?: true;
      /** The autosave, for when the file to reopen cannot be opened. */
      fallback?: SessionLight;
      missing?: string[];
    };

export type UiState = Record<string, unknown>;

/** The bridge methods the mirror sends through. */
export interface MirrorBackend {
  sessionPutLight(light: unknown, keep?: unknown): Promise<unknown>;
  sessionGetLight(): Promise<unknown>;
  autosavePutState(state: unknown): Promise<unknown>;
  autosaveLoad(): Promise<unknown>;
  autosaveLoadState(): Promise<unknown>;
  autosaveFlush(): Promise<unknown>;
  webStart(port: unknown): Promise<unknown>;
}

export interface MirrorDeps {
  backend: MirrorBackend;
  store: Pick<StoreApi<Store>, 'getState' | 'setState' | 'subscribe'>;
  /** How many edits changed the project so far. */
  editSeq(): number;
  resolveAudioUrls(document: unknown): Promise<ResolvedAudio>;
  storedWebPort(): number;
  setLtcActive(on: boolean): unknown;
  /** Wall clock, ms since 1970 (the texts' `at`). */
  now(): number;
  /** The page's monotonic clock in ms (intervals). */
  monotonic(): number;
}

interface PushedLight {
  seq: number;
  generation: number;
  path: string | null;
  dirty: boolean;
  discarded: boolean;
}

const NOTHING_RESTORED: RestoreResult = { restored: false };

function parseObject(text: unknown): Record<string, unknown> | null {
  if (typeof text !== 'string') return null;
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.map(String) : [];
}

function pathOf(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function asLight(raw: Record<string, unknown>): SessionLight {
  return {
    v: Number(raw.v),
    at: Number(raw.at),
    path: pathOf(raw.path),
    dirty: raw.dirty === true,
    discarded: raw.discarded === true,
    project: raw.project,
  };
}

const playing = (state: Store): boolean => state.running || state.ltc.reading;

/** The interface state in its written order; position members are split off for comparison. */
export function buildUiState(state: Store, webPort: number, extra: UiState = {}): UiState {
  return {
    ltc: state.ltc.reading,
    web: state.webRemoteRunning,
    webPort: state.webRemotePort ?? webPort,
    activeFolderId: state.activeFolderId,
    playingFolderId: state.playingFolderId,
    frame: state.currentFrame,
    folderPlayheads: state.folderPlayheads,
    transportMode: state.transportMode,
    showOscMonitor: state.showOscMonitor,
    autoTrigger: state.autoTrigger,
    zoom: state.zoom,
    ...extra,
  };
}

const UI_STATE_MEMBERS = [
  'activeFolderId',
  'playingFolderId',
  'currentFrame',
  'transportMode',
  'showOscMonitor',
  'autoTrigger',
  'zoom',
  'folderPlayheads',
  'webRemoteRunning',
] as const;

function uiStateChanged(state: Store, prev: Store): boolean {
  return state.ltc.reading !== prev.ltc.reading || UI_STATE_MEMBERS.some((key) => state[key] !== prev[key]);
}

export function createSessionMirror(deps: MirrorDeps) {
  const { backend, store } = deps;

  let started = false;
  let restorePromise: Promise<RestoreResult> | null = null;
  let restoreSettled = false;

  let sessionPath: string | null = null;
  let discarded = false;

  // The first push always goes out: no edit count is below 0.
  let lastLight: PushedLight = { seq: -1, generation: -1, path: null, dirty: false, discarded: false };
  let lightTimer: ReturnType<typeof setTimeout> | null = null;
  let lightInFlight: Promise<void> | null = null;
  let pushAgain = false;

  let lastUiRest: string | null = null;
  let lastUiAt = -Infinity;
  let lastUiPosition: string | null = null;
  let uiTimer: ReturnType<typeof setTimeout> | null = null;
  let uiInterval: ReturnType<typeof setInterval> | null = null;

  // The edit count at the last store change, to tell an edit from other changes.
  let lastSeenSeq = deps.editSeq();

  let extraState: UiState = {};
  const restoreListeners: Array<(state: UiState) => void> = [];
  let unsubscribe: (() => void) | null = null;

  function currentLight(): PushedLight {
    const state = store.getState();
    return {
      seq: deps.editSeq(),
      generation: state.documentGeneration,
      path: sessionPath,
      dirty: state.dirty,
      discarded,
    };
  }

  function sameLight(a: PushedLight, b: PushedLight): boolean {
    return (
      a.seq === b.seq &&
      a.generation === b.generation &&
      a.path === b.path &&
      a.dirty === b.dirty &&
      a.discarded === b.discarded
    );
  }

  function scheduleLight(): void {
    if (lightTimer !== null) clearTimeout(lightTimer);
    const delay = playing(store.getState()) ? LIGHT_DELAY_PLAYING_MS : LIGHT_DELAY_MS;
    lightTimer = setTimeout(() => {
      lightTimer = null;
      void pushLight();
    }, delay);
  }

  async function sendLight(values: PushedLight): Promise<void> {
    try {
      const state = store.getState();
      const light: SessionLight = {
        v: 3,
        at: deps.now(),
        path: values.path,
        dirty: values.dirty,
        discarded: values.discarded,
        project: state.exportProject(),
      };
      await backend.sessionPutLight(JSON.stringify(light), state.collectAudioRefs());
      lastLight = values;
    } catch {
      // The next change tries again.
    }
  }

  function pushLight(): Promise<void> {
    if (!restoreSettled) {
      scheduleLight();
      return Promise.resolve();
    }
    if (lightInFlight) {
      pushAgain = true;
      return lightInFlight;
    }
    const values = currentLight();
    if (sameLight(values, lastLight)) return Promise.resolve();
    const push = sendLight(values).finally(() => {
      lightInFlight = null;
      if (pushAgain) {
        pushAgain = false;
        scheduleLight();
      }
    });
    lightInFlight = push;
    return push;
  }

  function pushUiState(forced: boolean): Promise<unknown> {
    if (!restoreSettled) return Promise.resolve();
    try {
      const state = buildUiState(store.getState(), deps.storedWebPort(), extraState);
      const { frame, folderPlayheads, ...rest } = state;
      const restText = JSON.stringify(rest);
      const positionText = JSON.stringify([frame, folderPlayheads]);
      const now = deps.monotonic();
      if (!forced && restText === lastUiRest) {
        if (now - lastUiAt < UI_STATE_PERIOD_MS || positionText === lastUiPosition) return Promise.resolve();
      }
      lastUiRest = restText;
      lastUiAt = now;
      lastUiPosition = positionText;
      return backend.autosavePutState(JSON.stringify({ v: 1, at: deps.now(), ...state })).catch(() => undefined);
    } catch {
      return Promise.resolve();
    }
  }

  function scheduleUiState(): void {
    if (uiTimer !== null) return;
    uiTimer = setTimeout(() => {
      uiTimer = null;
      void pushUiState(false);
    }, UI_STATE_DELAY_MS);
  }

  function onStoreChange(state: Store, prev: Store): void {
    if (
      state.dirty !== prev.dirty ||
      state.documentGeneration !== prev.documentGeneration ||
      deps.editSeq() !== lastSeenSeq
    ) {
      scheduleLight();
    }
    lastSeenSeq = deps.editSeq();
    // The state right after a show is worth keeping soon.
    if (playing(prev) && !playing(state)) scheduleLight();
    if (uiStateChanged(state, prev)) scheduleUiState();
  }

  function startSessionMirror(): void {
    if (started) return;
    started = true;
    lastSeenSeq = deps.editSeq();
    unsubscribe = store.subscribe(onStoreChange);
    uiInterval = setInterval(() => void pushUiState(false), UI_STATE_PERIOD_MS);
    scheduleLight();
    void pushUiState(true);
  }

  /** `unsaved`: no file holds this show, whatever the light says (its file could not be read). */
  async function restoreLight(
    raw: Record<string, unknown>,
    source: RestoreSource,
    missing: string[],
    unsaved = false,
  ): Promise<RestoreResult | null> {
    const light = asLight(raw);
    const dirty = light.dirty || unsaved;
    const project = light.project;
    if (!isPlainObject(project) || project.__format !== PROJECT_FORMAT || validateProjectData(project) !== null) {
      return null;
    }
    let resolved: ResolvedAudio = { urls: {}, missing: [] };
    try {
      resolved = await deps.resolveAudioUrls(project);
    } catch {
      // Songs without audio still open; the others play.
    }
    try {
      store.getState().importProject(project, { audioUrls: resolved.urls });
    } catch {
      return null;
    }
    quietly(() => store.setState({ dirty }));
    sessionPath = light.path;
    discarded = false;
    // What came back is what the back end holds: not worth sending straight back, unless it
    // is now marked unsaved, which the back end's copy must say as well.
    lastLight = { ...currentLight(), dirty: light.dirty };
    return {
      restored: true,
      source,
      path: light.path,
      dirty,
      missing: [...missing, ...resolved.missing],
    };
  }

  async function runRestore(): Promise<RestoreResult> {
    try {
      const fromMemory = parseObject(await backend.sessionGetLight());
      if (fromMemory) {
        const restored = await restoreLight(fromMemory, 'ram', []);
        if (restored) return restored;
      }
    } catch {
      // No session in memory: try the autosave.
    }
    let reply: unknown;
    try {
      reply = await backend.autosaveLoad();
    } catch {
      return NOTHING_RESTORED;
    }
    if (!isPlainObject(reply)) return NOTHING_RESTORED;
    const raw = parseObject(reply.light);
    if (!raw) return NOTHING_RESTORED;
    const light = asLight(raw);
    const missing = textList(reply.missing);
    if (light.discarded) return { restored: false, reopen: light.path, discarded: true };
    if (!light.dirty && light.path !== null) {
      // The saved file is as current as the autosave; the autosave serves only if it is gone.
      return { restored: false, reopen: light.path, fallback: light, missing };
    }
    try {
      return (await restoreLight(raw, 'disk', missing)) ?? NOTHING_RESTORED;
    } catch {
      return NOTHING_RESTORED;
    }
  }

  function restoreSessionFromMirror(): Promise<RestoreResult> {
    if (restorePromise) return Promise.resolve(NOTHING_RESTORED);
    restorePromise = runRestore()
      .catch(() => NOTHING_RESTORED)
      .finally(() => {
        restoreSettled = true;
      });
    return restorePromise;
  }

  /**
   * Restores the autosave in place of the file it was saved to, which could not be opened: no
   * file holds the show now, so it comes back marked unsaved.
   */
  async function restoreFallback(light: unknown, missing?: unknown): Promise<RestoreResult | null> {
    if (!isPlainObject(light)) return null;
    try {
      return await restoreLight(light, 'disk', textList(missing), true);
    } catch {
      return null;
    }
  }

  async function loadSavedState(): Promise<UiState | null> {
    try {
      const state = parseObject(await backend.autosaveLoadState());
      if (!state) return null;
      for (const listener of [...restoreListeners]) {
        try {
          listener(state);
        } catch {
          // one listener's fault does not keep the others from the state
        }
      }
      return state;
    } catch {
      return null;
    }
  }

  async function applySavedState(saved: unknown): Promise<void> {
    if (!isPlainObject(saved)) return;
    const get = store.getState;
    const hasFolder = (id: unknown): id is string => typeof id === 'string' && get().folders.some((f) => f.id === id);
    try {
      if (hasFolder(saved.activeFolderId) && saved.activeFolderId !== get().activeFolderId) {
        get().setActiveFolder(saved.activeFolderId);
      }
      if (isPlainObject(saved.folderPlayheads)) {
        const playheads = copyMap(get().folderPlayheads);
        for (const [id, frame] of Object.entries(saved.folderPlayheads)) {
          if (hasFolder(id) && typeof frame === 'number' && Number.isFinite(frame)) {
            playheads[id] = Math.max(0, Math.round(frame));
          }
        }
        store.setState({ folderPlayheads: playheads });
      }
      const now = get();
      const own = hasKey(now.folderPlayheads, now.activeFolderId) ? now.folderPlayheads[now.activeFolderId] : undefined;
      const position =
        typeof own === 'number' && Number.isFinite(own)
          ? own
          : typeof saved.frame === 'number' && Number.isFinite(saved.frame)
            ? saved.frame
            : 0;
      if (position > 0) now.seekTo(position);
      if (typeof saved.zoom === 'number' && Number.isFinite(saved.zoom)) get().setZoom(saved.zoom);
      if (typeof saved.autoTrigger === 'boolean' && saved.autoTrigger !== get().autoTrigger) {
        get().setAutoTrigger(saved.autoTrigger);
      }
      if (typeof saved.showOscMonitor === 'boolean' && saved.showOscMonitor !== get().showOscMonitor) {
        get().toggleOscMonitor();
      }
    } catch {
      // the rest of the view is left as it is
    }
    if (saved.web === true && !get().webRemoteRunning) {
      const port = parsePort(saved.webPort) ?? deps.storedWebPort();
      try {
        await backend.webStart(port);
        get().setWebRemoteRunning(true, port);
      } catch {
        // The user starts it again from the panel.
      }
    }
    if (saved.ltc === true && !get().ltc.reading) {
      try {
        await deps.setLtcActive(true);
      } catch {
        // The LTC drive reports its own failure.
      }
    }
  }

  async function flushSession(): Promise<void> {
    if (lightTimer !== null) clearTimeout(lightTimer);
    lightTimer = null;
    if (uiTimer !== null) clearTimeout(uiTimer);
    uiTimer = null;
    try {
      // A push under way may predate the last change: let it end, then push what is current.
      while (lightInFlight) await lightInFlight;
      await pushLight();
    } catch {
      // the autosave keeps what it had
    }
    try {
      await pushUiState(true);
    } catch {
      // as above
    }
    try {
      await backend.autosaveFlush();
    } catch {
      // nothing more to wait for
    }
  }

  function forcePush(): void {
    lastLight = { ...lastLight, seq: -1 };
    scheduleLight();
  }

  function markDiscarded(): void {
    discarded = true;
  }

  function setSessionPath(path: unknown): void {
    const next = pathOf(path);
    if (next === sessionPath) return;
    sessionPath = next;
    // A path that changes without an edit (Save As of a clean show) still reaches the autosave.
    if (started) scheduleLight();
  }

  function getSessionPath(): string | null {
    return sessionPath;
  }

  function setExtraState(members: unknown): void {
    if (!isPlainObject(members)) return;
    extraState = { ...extraState, ...members };
    scheduleUiState();
  }

  function onStateRestored(listener: (state: UiState) => void): void {
    if (typeof listener === 'function') restoreListeners.push(listener);
  }

  /** Stops every timer and the store subscription (tests; the page's mirror never stops). */
  function dispose(): void {
    unsubscribe?.();
    unsubscribe = null;
    for (const timer of [lightTimer, uiTimer]) if (timer !== null) clearTimeout(timer);
    if (uiInterval !== null) clearInterval(uiInterval);
    lightTimer = uiTimer = uiInterval = null;
  }

  return {
    startSessionMirror,
    restoreSessionFromMirror,
    restoreFallback,
    loadSavedState,
    applySavedState,
    flushSession,
    forcePush,
    markDiscarded,
    setSessionPath,
    getSessionPath,
    setExtraState,
    onStateRestored,
    dispose,
  };
}

export type SessionMirror = ReturnType<typeof createSessionMirror>;

export const sessionMirror: SessionMirror = createSessionMirror({
  backend: pageBridge,
  store: useStore,
  editSeq: getEditSeq,
  resolveAudioUrls: resolvePageAudio,
  storedWebPort: () => storedWebPort(),
  setLtcActive: (on) => storeHooks.setLtcActive(on),
  now: () => Date.now(),
  monotonic: () => performance.now(),
});

export const {
  startSessionMirror,
  restoreSessionFromMirror,
  restoreFallback,
  loadSavedState,
  applySavedState,
  flushSession,
  forcePush,
  markDiscarded,
  setSessionPath,
  getSessionPath,
  setExtraState,
  onStateRestored,
} = sessionMirror;
