// Music playback in step with the clock. In the window the back end's player plays the songs
// (backEndPlayer.ts); in a plain browser, without a back end, the page plays them itself: one
// audio element per music clip, brought in line with the transport by the sync pass on store
// changes and, while the transport runs, on a timer. The element set, output device, load
// retries, gesture unlocking and diagnostics live here; the decisions are the sync pass's.

import { useEffect } from 'react';
import { bridge } from '../bridge';
import { livePlayhead } from '../model/live';
import { say } from '../model/texts';
import type { Clip, StoreData } from '../model/types';
import { useStore } from '../store/useStore';
import { startBackEndPlayer, type PlayerLinkDeps } from './backEndPlayer';
import {
  chooseOutput,
  FIRST_MEMORY,
  newTrack,
  syncPass,
  unblock,
  type MusicTrack,
  type PassInput,
  type PassMemory,
} from './syncPass';

/** Passes on plain store changes come at most this often (ms). */
const PASS_MS = 48;
/** While the transport runs, a pass also comes this often (ms). */
const RUN_MS = 100;
/** A failed load is tried once more after this long (ms). */
const RETRY_MS = 700;
/** A restored position counts as lost when the reloaded element is this close to 0 (seconds). */
const NEAR_ZERO = 0.05;

const LOGGED_EVENTS = ['loadstart', 'emptied', 'error', 'abort', 'ended', 'seeking', 'pause', 'play', 'stalled', 'waiting'];
const EVENT_LOG_MAX = 400;
const EVENT_LOG_KEEP = 200;
const EVENT_LOG_SHOWN = 80;

type MusicEvent = [number, string, string, number];

interface Entry {
  track: MusicTrack;
  el: HTMLAudioElement;
  clip: Clip;
  loadFailed: boolean;
  stop: () => void;
}

interface SinkElement extends HTMLAudioElement {
  setSinkId(id: string): Promise<void>;
}

const canChooseOutput = (): boolean =>
  typeof HTMLMediaElement !== 'undefined' && 'setSinkId' in HTMLMediaElement.prototype;

function transportKey(state: StoreData): string {
  return `${state.transportMode}|${state.running}|${state.playingFolderId ?? ''}|${state.ltc.reading}`;
}

function passInput(state: StoreData, now: number): PassInput {
  const playing = state.transportMode === 'playing' && state.running;
  return {
    playing,
    folderId: state.playingFolderId || state.activeFolderId || null,
    frame: playing ? livePlayhead() : state.currentFrame,
    fps: state.fps,
    now,
  };
}

/** Pauses an element and lets go of its media. */
function empty(el: HTMLAudioElement): void {
  try {
    el.pause();
    el.removeAttribute('src');
    el.load();
  } catch {
    // An element that cannot be emptied is dropped anyway.
  }
}

/** Starts the engine on the store; returns its stop. */
export function startMusicPlayback(): () => void {
  const entries = new Map<string, Entry>();
  const events: MusicEvent[] = [];
  const now = (): number => performance.now();
  let memory: PassMemory = FIRST_MEMORY;
  let inPass = false;
  let lastPassAt = -Infinity;
  let lastClips: StoreData['clips'] | null = null;
  let lastKey = '';
  let runTimer: ReturnType<typeof setInterval> | null = null;
  let laterTimer: ReturnType<typeof setTimeout> | null = null;
  let laterAt = Infinity;
  let stopped = false;
  let audioContext: AudioContext | null = null;
  let output = 'default';
  let outputGeneration = 0;
  let lastOutputKey = '';
  const retryTimers = new Set<ReturnType<typeof setTimeout>>();

  const debugOn = (): boolean => !!window.__ORVL__;

  const note = (clipId: string, event: string, el: HTMLAudioElement): void => {
    if (!debugOn()) return;
    events.push([Math.round(now()), clipId, event, Number(el.currentTime.toFixed(3))]);
    if (events.length > EVENT_LOG_MAX) events.splice(0, events.length - EVENT_LOG_KEEP);
  };

  const log = (text: string): void => useStore.getState()._pushOscLog('!', text);

  const hooks = {
    now,
    refused: (_track: MusicTrack, error: unknown) => {
      const text = error instanceof Error ? error.message || error.name : String(error);
      log(say('audio.startBlocked', { error: text }));
    },
  };

  const useOutput = (el: HTMLAudioElement): void => {
    if (!canChooseOutput()) return;
    (el as SinkElement).setSinkId(output).catch(() => undefined);
  };

  const loadFailed = (entry: Entry): void => {
    const { track, el, clip } = entry;
    if (!track.retried) {
      track.retried = true;
      const position = el.currentTime;
      const timer = setTimeout(() => {
        retryTimers.delete(timer);
        if (stopped || entries.get(clip.id) !== entry) return;
        if (position > 0) {
          const restore = (): void => {
            if (el.currentTime < NEAR_ZERO) el.currentTime = position;
          };
          el.addEventListener('loadedmetadata', restore, { once: true });
        }
        el.src = track.url;
        el.load();
        track.loadedAt = now();
        track.played = false;
      }, RETRY_MS);
      retryTimers.add(timer);
      return;
    }
    if (entry.loadFailed) return;
    entry.loadFailed = true;
    log(say('audio.cannotLoadMusic', { name: clip.name || clip.id }));
  };

  const create = (clip: Clip, url: string): Entry => {
    const el = new Audio();
    el.preload = 'auto';
    el.volume = 1;
    el.muted = false;
    const entry: Entry = { track: newTrack(clip.id, el, url, now()), el, clip, loadFailed: false, stop: () => undefined };
    const listeners: Array<[string, () => void]> = LOGGED_EVENTS.map((name) => [name, () => note(entry.clip.id, name, el)]);
    listeners.push(['error', () => loadFailed(entry)]);
    for (const [name, listener] of listeners) el.addEventListener(name, listener);
    entry.stop = () => {
      for (const [name, listener] of listeners) el.removeEventListener(name, listener);
    };
    if (output !== 'default') useOutput(el);
    note(clip.id, 'new', el);
    el.src = url;
    return entry;
  };

  const drop = (entry: Entry): void => {
    entry.stop();
    empty(entry.el);
  };

  /** Brings the element set in line with the music clips; same clip and URL keep their element. */
  const reconcile = (clips: StoreData['clips']): void => {
    const seen = new Set<string>();
    for (const clip of Object.values(clips)) {
      if (!clip.isMusic || !clip.audioUrl) continue;
      seen.add(clip.id);
      const entry = entries.get(clip.id);
      if (entry && entry.track.url === clip.audioUrl) {
        entry.clip = clip;
        continue;
      }
      if (entry) drop(entry);
      entries.set(clip.id, create(clip, clip.audioUrl));
    }
    for (const [id, entry] of entries) {
      if (seen.has(id)) continue;
      drop(entry);
      entries.delete(id);
    }
  };

  const chooseDevice = (ltc: StoreData['ltc']): void => {
    if (!canChooseOutput()) return;
    const generation = ++outputGeneration;
    const listed = navigator.mediaDevices?.enumerateDevices
      ? navigator.mediaDevices.enumerateDevices().catch(() => [] as MediaDeviceInfo[])
      : Promise.resolve([] as MediaDeviceInfo[]);
    void listed.then((devices) => {
      // A newer change of the settings overrides this one.
      if (stopped || generation !== outputGeneration) return;
      const outputs = devices.filter((device) => device.kind === 'audiooutput');
      output = chooseOutput(ltc, outputs);
      for (const entry of entries.values()) useOutput(entry.el);
    });
  };

  const pass = (): void => {
    if (inPass || stopped) return;
    inPass = true;
    try {
      const at = now();
      lastPassAt = at;
      const list = [...entries.values()].map((entry) => ({ track: entry.track, clip: entry.clip }));
      const result = syncPass(memory, passInput(useStore.getState(), at), list, hooks);
      memory = result.memory;
      if (result.again !== null) later(result.again);
    } finally {
      inPass = false;
    }
  };

  /** A pass after `ms`, unless one is already due sooner. */
  function later(ms: number): void {
    const at = now() + ms;
    if (laterTimer !== null && laterAt <= at) return;
    if (laterTimer !== null) clearTimeout(laterTimer);
    laterAt = at;
    laterTimer = setTimeout(() => {
      laterTimer = null;
      laterAt = Infinity;
      pass();
    }, Math.max(0, ms));
  }

  const onStore = (state: StoreData): void => {
    if (stopped) return;
    const clipsChanged = state.clips !== lastClips;
    if (clipsChanged) {
      lastClips = state.clips;
      reconcile(state.clips);
    }
    const outputKey = `${state.ltc.outputDeviceId}\n${state.ltc.audioOutput}`;
    if (outputKey !== lastOutputKey) {
      lastOutputKey = outputKey;
      chooseDevice(state.ltc);
    }
    if (state.running && runTimer === null) runTimer = setInterval(pass, RUN_MS);
    else if (!state.running && runTimer !== null) {
      clearInterval(runTimer);
      runTimer = null;
    }
    const key = transportKey(state);
    const keyChanged = key !== lastKey;
    lastKey = key;
    const since = now() - lastPassAt;
    // A change inside the throttle window still gets its pass, at the window's end, so the last
    // position of a scrub is never left out.
    if (clipsChanged || keyChanged || since >= PASS_MS) pass();
    else later(PASS_MS - since);
  };

  const onGesture = (): void => {
    try {
      if (!audioContext) audioContext = new AudioContext();
      else if (audioContext.state === 'suspended') void audioContext.resume().catch(() => undefined);
    } catch {
      // Without an audio context the elements still play where the web view allows it.
    }
    if (unblock([...entries.values()].map((entry) => entry.track))) pass();
  };

  const debugMembers = {
    music: () =>
      [...entries.values()].map(({ el, clip, track }) => ({
        id: clip.id,
        paused: el.paused,
        ended: el.ended,
        t: el.currentTime,
        dur: Number.isFinite(el.duration) ? el.duration : null,
        retried: track.retried,
      })),
    musicEv: () => events.slice(-EVENT_LOG_SHOWN),
  };
  const handle = window.__ORVL__;
  if (handle) Object.assign(handle, debugMembers);

  window.addEventListener('pointerdown', onGesture, true);
  window.addEventListener('keydown', onGesture, true);
  const unsubscribe = useStore.subscribe(onStore);
  onStore(useStore.getState());

  return () => {
    stopped = true;
    unsubscribe();
    if (runTimer !== null) clearInterval(runTimer);
    if (laterTimer !== null) clearTimeout(laterTimer);
    for (const timer of retryTimers) clearTimeout(timer);
    retryTimers.clear();
    window.removeEventListener('pointerdown', onGesture, true);
    window.removeEventListener('keydown', onGesture, true);
    void audioContext?.close().catch(() => undefined);
    audioContext = null;
    for (const entry of entries.values()) drop(entry);
    entries.clear();
    if (handle && handle.music === debugMembers.music) {
      delete handle.music;
      delete handle.musicEv;
    }
  };
}

/**
 * Benchmarks set this storage key to "1" to hear the page's own element engine in the window,
 * beside the back end's player, in the same run.
 */
export const ELEMENT_ENGINE_KEY = 'orvl.musicElements';

function elementsAsked(): boolean {
  try {
    return window.localStorage.getItem(ELEMENT_ENGINE_KEY) === '1';
  } catch {
    return false;
  }
}

const backEndLink: PlayerLinkDeps = {
  getState: () => useStore.getState(),
  subscribe: (listener) => useStore.subscribe(listener),
  setClips: (folder, clips) => bridge.musicSetClips(folder, clips),
  setOutput: (name) => bridge.musicSetOutput(name),
  onState: (handler) => bridge.onMusicState(handler),
  onOutput: (handler) => bridge.onMusicOutput(handler),
  status: () => bridge.musicStatus(),
  log: (text) => useStore.getState()._pushOscLog('!', text),
  debugHandle: () => window.__ORVL__,
};

/**
 * Music playback for the main window; mounted once by the App. With a back end its player plays
 * the songs; without one (a plain browser) the page's elements do.
 */
export function useMusicPlayback(): void {
  useEffect(() => {
    let stop: (() => void) | null = null;
    let unmounted = false;
    void bridge.whenReady().then((desktop) => {
      if (unmounted) return;
      stop = desktop && !elementsAsked() ? startBackEndPlayer(backEndLink) : startMusicPlayback();
    });
    return () => {
      unmounted = true;
      stop?.();
    };
  }, []);
}
