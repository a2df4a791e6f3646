// The transport: play, pause, stop and move the back end's internal clock from the interface.
// The toolbar, the keyboard, the web remote and the mini window all end here. Every operation
// changes the store and the clock together, the clock commands always in one order: stop,
// frame rate, offset, seek, then the store, then the schedule push, and the start last, so the
// clock never runs before the schedule it must fire has reached the back end. While LTC is read
// the timecode decides and every operation does nothing.

import { tellBackend, type Backend } from '../model/backend';
import { folderExtent, folderPlayhead } from '../model/helpers';
import { livePlayhead } from '../model/live';
import { emptyMap, mapWith } from '../model/maps';
import type { FolderId, StoreData } from '../model/types';
import { finite, folderOf, roundFps } from '../store/shared';
import type { Store } from '../store/types';
import { useStore } from '../store/useStore';

export type Transport = {
  /** Plays the active folder from its start. */
  play(): Promise<void>;
  /** Plays what the user most likely means: resumes, restarts or leaves the clock alone. */
  playSmart(): Promise<void>;
  /** Plays a folder: resumes it where it stands, or restarts it. */
  playFolder(folderId: FolderId): Promise<void>;
  playFrom(folderId: FolderId, frame: number): Promise<void>;
  /** Continues the playing (or active) folder from its playhead; the offset is not sent again. */
  resume(): Promise<void>;
  /** Stops the clock and keeps the position. */
  pause(): Promise<void>;
  /** Stops the clock and returns everything to 0. */
  stop(): Promise<void>;
  /** Moves the playhead, or parks the active folder's playhead while another folder plays. */
  seek(frame: number): Promise<void>;
  /** Seeks by whole seconds (negative: back) from the current position. */
  nudge(seconds: number): Promise<void>;
  /** One "timecode-tick" of the back end's clock. */
  tick(payload: unknown): void;
  readonly running: boolean;
  readonly currentFrame: number;
  readonly fps: number;
};

export interface TransportStore {
  getState(): Store;
  setState(patch: Partial<Store>): void;
}

type PlayState = Pick<StoreData, 'clips' | 'playingFolderId' | 'currentFrame' | 'folderPlayheads'>;

/** Whether folder F stops at its end and its playhead stands at or past that end. */
export function folderEnded(state: PlayState, folderId: FolderId): boolean {
  const { end, stops } = folderExtent(state, folderId);
  return stops && end > 0 && folderPlayhead(state, folderId) >= end;
}

/** The active folder when it exists, else the first folder; null without folders. */
export function usableActiveFolder(state: Pick<StoreData, 'folders' | 'activeFolderId'>): FolderId | null {
  if (folderOf(state, state.activeFolderId)) return state.activeFolderId;
  return state.folders[0]?.id ?? null;
}

/** The frame a "timecode-tick" reports, or null when the payload carries none. */
export function tickFrame(payload: unknown): number | null {
  if (payload === null || typeof payload !== 'object') return null;
  const frame = (payload as { total_frames?: unknown }).total_frames;
  return typeof frame === 'number' && Number.isFinite(frame) && frame >= 0 ? Math.round(frame) : null;
}

const send = (command: (to: Backend) => Promise<unknown>): Promise<void> => tellBackend(command);

export function createTransport(store: TransportStore = useStore): Transport {
  const get = () => store.getState();
  const set = (patch: Partial<Store>) => store.setState(patch);
  const reading = () => !!get().ltc.reading;

  // The folder whose playhead the user moved while another folder played or stood paused; a
  // later play of it starts from that playhead.
  let parked: FolderId | null = null;

  // Raised by every operation that starts or stops the clock. An operation that waited for
  // the back end and finds it raised since gives way: a pause pressed while a play still
  // pushes its schedule must not be followed by that play's start.
  let runEpoch = 0;
  const superseded = (epoch: number) => epoch !== runEpoch || reading();

  const wholeFrame = (frame: number) => Math.max(0, Math.round(finite(frame, 0)));
  // The view brings the playhead into sight after each jump, even one to where it stood.
  const jumped = () => set({ playheadJumps: get().playheadJumps + 1 });

  const playFrom = async (folderId: FolderId, frame: number): Promise<void> => {
    if (reading()) return;
    const folder = folderOf(get(), folderId);
    if (!folder) return;
    const x = wholeFrame(frame);
    parked = null;
    get().resetFired();
    const epoch = ++runEpoch;

    // A running clock is stopped before anything moves it: a seek arriving ahead of the stop
    // would jump it under the folder still playing.
    const stopped = send((to) => to.tcStop());
    if (get().running) {
      await stopped;
      if (superseded(epoch) || !folderOf(get(), folderId)) return;
    }
    // The clock's set-up goes out in its order without waiting for each answer in turn: on a
    // stopped clock the rate, the offset and the seek do not depend on one another. Each round
    // trip through the window costs the start its time on a busy machine. The store says
    // "playing" only once the clock stands where it must, as the songs start with it.
    const offset = Math.max(0, Math.round(finite(folder.offsetFrames, 0)));
    if (get().activeFolderId === folderId && get().offsetFrames !== offset) set({ offsetFrames: offset });
    await Promise.all([
      stopped,
      send((to) => to.tcSetFps(roundFps(get().fps))),
      send((to) => to.tcSetOffset(offset)),
      send((to) => to.tcSeek(x)),
    ]);
    if (superseded(epoch) || !folderOf(get(), folderId)) return;

    set({
      playingFolderId: folderId,
      running: true,
      transportMode: 'playing',
      currentFrame: x,
      folderPlayheads: mapWith(get().folderPlayheads, folderId, x),
    });
    get().seekTo(x);
    jumped();
    await get()._pushNative();
    if (superseded(epoch)) return;
    await send((to) => to.tcStart());
  };

  const resume = async (): Promise<void> => {
    if (reading()) return;
    const state = get();
    const folderId =
      state.playingFolderId && folderOf(state, state.playingFolderId) ? state.playingFolderId : state.activeFolderId;
    if (!folderOf(state, folderId)) return;
    parked = null;
    const x = folderPlayhead(state, folderId);
    const epoch = ++runEpoch;

    // As in playFrom: the set-up is sent in order and its answers awaited together.
    await Promise.all([send((to) => to.tcSetFps(roundFps(get().fps))), send((to) => to.tcSeek(x))]);
    if (superseded(epoch) || !folderOf(get(), folderId)) return;

    set({ playingFolderId: folderId, running: true, transportMode: 'playing', currentFrame: x });
    get().seekTo(x);
    await get()._pushNative();
    if (superseded(epoch)) return;
    await send((to) => to.tcStart());
  };

  const pause = async (): Promise<void> => {
    if (reading()) return;
    const state = get();
    if (!state.running) {
      if (state.transportMode === 'playing') set({ transportMode: 'paused' });
      return;
    }
    ++runEpoch;
    const x = livePlayhead();
    set({
      running: false,
      transportMode: 'paused',
      currentFrame: x,
      ...(state.playingFolderId ? { folderPlayheads: mapWith(state.folderPlayheads, state.playingFolderId, x) } : {}),
    });
    get().releaseAllHolds();
    await send((to) => to.tcStop());
    await send((to) => to.tcSeek(x));
  };

  const stop = async (): Promise<void> => {
    if (reading()) return;
    parked = null;
    ++runEpoch;
    set({
      running: false,
      transportMode: 'stopped',
      playingFolderId: null,
      folderPlayheads: emptyMap<number>(),
      currentFrame: 0,
    });
    jumped();
    get().resetFired();
    await send((to) => to.tcStop());
    await send((to) => to.tcSeek(0));
  };

  const seek = async (frame: number): Promise<void> => {
    if (reading()) return;
    const x = wholeFrame(frame);
    const state = get();
    const active = state.activeFolderId;
    const activeExists = !!folderOf(state, active);
    if (state.playingFolderId && state.playingFolderId !== active) {
      if (!state.running && activeExists) {
        parked = null;
        state.parkFolder(active, x);
      } else {
        state.setFolderPlayhead(active, x);
        if (activeExists) parked = active;
      }
      jumped();
      return;
    }
    state.seekTo(x);
    if (!state.running) get().setFolderPlayhead(active, x);
    jumped();
  };

  const nudge = async (seconds: number): Promise<void> => {
    if (reading()) return;
    const state = get();
    const rate = roundFps(state.fps);
    const active = state.activeFolderId;
    const base =
      state.running && state.playingFolderId === active ? livePlayhead() : folderPlayhead(state, active);
    await seek(Math.max(0, base + Math.round(finite(seconds, 0) * rate)));
  };

  const playSmart = async (): Promise<void> => {
    if (reading()) return;
    const state = get();
    const active = usableActiveFolder(state);
    if (active === null) return;
    const playing = state.playingFolderId && folderOf(state, state.playingFolderId) ? state.playingFolderId : null;
    if (state.running) {
      if (playing === active || folderEnded(state, active)) return;
      await playFrom(active, folderPlayhead(state, active));
      return;
    }
    if (state.transportMode === 'paused' && playing !== null && (playing === active || parked !== active)) {
      if (!folderEnded(state, playing)) {
        await resume();
        return;
      }
      if (playing === active) return;
    }
    if (!folderEnded(state, active)) await playFrom(active, folderPlayhead(state, active));
  };

  const playFolder = async (folderId: FolderId): Promise<void> => {
    if (reading()) return;
    const state = get();
    if (!folderOf(state, folderId)) return;
    if (state.playingFolderId === folderId) {
      if (!state.running && !folderEnded(state, folderId)) await resume();
      return;
    }
    const continues = parked === folderId || (!state.playingFolderId && state.activeFolderId === folderId);
    if (continues && folderEnded(state, folderId)) return;
    if (state.running) await pause();
    get().setActiveFolder(folderId);
    await playFrom(folderId, continues ? folderPlayhead(get(), folderId) : 0);
  };

  const play = async (): Promise<void> => {
    if (reading()) return;
    const active = usableActiveFolder(get());
    if (active !== null) await playFrom(active, 0);
  };

  const tick = (payload: unknown): void => {
    const state = get();
    if (state.ltc.reading || !state.running) return;
    const frame = tickFrame(payload);
    if (frame !== null) state.setCurrentFrame(frame);
  };

  return {
    play,
    playSmart,
    playFolder,
    playFrom,
    resume,
    pause,
    stop,
    seek,
    nudge,
    tick,
    get running() {
      return get().running;
    },
    get currentFrame() {
      return get().currentFrame;
    },
    get fps() {
      return get().fps;
    },
  };
}
