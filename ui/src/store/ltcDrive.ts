// The store's side of LTC: switching reading on and off, following the timecode into the right
// folder, a smoothed playhead for the display, the internal clock running along while the
// signal is fresh, and the interface's own cue firing when the back end does not fire the
// LTC cues itself (no live schedule, or a reader that is not the back end's).
//
// Everything runs on the page's one thread. Every switch raises the drive's generation; a
// callback or an awaited step of an older generation does nothing.

import { errorText } from '../bridge';
import type { NativePush } from '../compiler/push';
import { t } from '../i18n';
import { backend, tellBackend } from '../model/backend';
import { prefireCandidates } from '../model/live';
import { mapWith } from '../model/maps';
import { classifyFrame, folderStart, freshContinuity, pickLtcFolder } from '../ltc/follow';
import { inputAwayText } from '../ltc/inputAway';
import { ltcSource } from '../ltc/source';
import type {
  DriveTimers,
  LtcStartResult,
  LtcRecord,
  LtcSourceLike,
  LtcStatusPayload,
} from '../ltc/types';
import type { LtcInfo } from '../model/types';
import { storeHooks } from './hooks';
import type { GetState, SetState, Store } from './types';

/** The drive's state (one per drive, and the store makes one). */
export interface LtcDriveRecord {
  /** Last position within the folder, frames, not negative. */
  target: number | null;
  /** The same without the clamp. */
  rel: number | null;
  /** Frames per second of the signal (0 before the first frame). */
  fps: number;
  /** Page-clock time of the last frame, ms. */
  at: number;
  /** A signal is decoded. */
  locked: boolean;
  /** A folder was chosen for the signal. */
  picked: boolean;
  folderOffset: number;
  /** Last refresh of the measured rate shown. */
  uiAt: number;
  gen: number;
  /** Ends the running drive loops. */
  stopDrive: (() => void) | null;
  jumpSeen: boolean;
  resumeSeen: boolean;
  /** The position stands still. */
  held: boolean;
  /** The last absolute position. */
  lastA: number | null;
  drop: boolean;
}

function freshDriveRecord(): LtcDriveRecord {
  return {
    target: null,
    rel: null,
    fps: 0,
    at: 0,
    locked: false,
    picked: false,
    folderOffset: 0,
    uiAt: -Infinity,
    gen: 0,
    stopDrive: null,
    jumpSeen: false,
    resumeSeen: false,
    held: false,
    lastA: null,
    drop: false,
  };
}

export type { DriveTimers, LtcSourceLike };

/** The page's monotonic clock, its animation frames and its intervals. */
export const pageTimers: DriveTimers = {
  now: () => performance.now(),
  frame: (callback) =>
    typeof requestAnimationFrame === 'function'
      ? { animation: requestAnimationFrame(() => callback()) }
      : { timeout: setTimeout(callback, 16) },
  cancelFrame: (handle) => {
    const h = handle as { animation?: number; timeout?: ReturnType<typeof setTimeout> };
    if (h.animation !== undefined) cancelAnimationFrame(h.animation);
    if (h.timeout !== undefined) clearTimeout(h.timeout);
  },
  every: (ms, callback) => setInterval(callback, ms),
  cancelEvery: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface DriveEnv {
  source: LtcSourceLike;
  timers: DriveTimers;
}

const DEFAULT_CHANNEL = 'Input channel 1';
// The display is fresh while its target changed within this long (and at least 80 ms).
const FRESH_FRAMES_MS = 2500;
const CHASE_MS = 200;
const CUE_PASS_MS = 20;
const PLAYHEAD_WRITE_MS = 15;
const INFO_REFRESH_MS = 500;
const SILENCE_LOG_MS = 8000;
const SILENT_LEVEL = 0.0005;

function quietly(fn: () => unknown): void {
  try {
    const result = fn();
    if (result instanceof Promise) result.catch(() => undefined);
  } catch {
    // Each step of a switch stands alone.
  }
}

/** The first number in a channel text ("Input channel 2" gives 2), at least 1; 1 without one. */
export function channelNumber(label: unknown): number {
  const digits = /\d+/.exec(String(label ?? ''));
  return digits ? Math.max(1, Number(digits[0])) : 1;
}

function menuPath(): string {
  return `${t('menu.edit')} ▸ ${t('menu.ltcSettings')}`;
}

function resetRecord(d: LtcDriveRecord): void {
  d.target = null;
  d.rel = null;
  d.lastA = null;
  d.jumpSeen = false;
  d.resumeSeen = false;
  d.locked = false;
  d.picked = false;
  d.held = false;
  d.folderOffset = 0;
}

/** One run of the drive's loops, from a start to its end; its steps share this. */
interface DriveRun {
  readonly timers: DriveTimers;
  /** Whether this run is still the drive's and LTC is still read. */
  alive(): boolean;
  /** Ends this run (and the drive, while this run is the drive's). */
  end(): void;
  ended: boolean;
  /** Whether this run started the internal clock, which it then stops at its end. */
  clockStarted: boolean;
  frameHandle: unknown;
}

export class LtcDrive {
  /** The drive's state: one per drive, so one per store. */
  readonly record: LtcDriveRecord = freshDriveRecord();
  /** The display position (fractional frames within the folder); null while no drive runs. */
  smoothedLtcFrame: number | null = null;
  private env: DriveEnv = { source: ltcSource, timers: pageTimers };
  private continuity = freshContinuity();
  private silentSince: number | null = null;
  private silenceLogged = false;
  /** The start's result has said which input is read: later changes are logged. */
  private inputTold = false;

  constructor(
    private readonly get: GetState,
    private readonly set: SetState,
  ) {}

  /** The store's schedule push: whether the back end fires this page's LTC cues itself. */
  private get push(): NativePush {
    return this.get()._nativePush();
  }

  /** Replaces the LTC source or the timers (tests, the end-to-end harness). */
  setEnv(next: Partial<DriveEnv>): void {
    this.env = { ...this.env, ...next };
  }

  private log(dir: string, msg: string): void {
    quietly(() => this.get()._pushOscLog(dir, msg));
  }

  setLtcActive(on: boolean): Promise<void> {
    return on ? this.switchOn() : this.switchOff();
  }

  /** Cancels pending work, stops the reader and the drive (a show being replaced). */
  halt(): void {
    this.record.gen += 1;
    quietly(() => this.env.source.stop());
    this.stopDrive();
  }

  private async switchOff(): Promise<void> {
    const d = this.record;
    d.gen += 1;
    quietly(() => this.env.source.stop());
    this.stopDrive();
    const s = this.get();
    const patch: Partial<Store> = {
      ltc: { ...s.ltc, multitrackEnable: false, reading: false, locked: false },
      playingFolderId: null,
      transportMode: s.running ? s.transportMode : 'stopped',
      ltcInfo: { ...s.ltcInfo, source: null, level: 0, measuredFps: 0, error: null, fallback: false, ownOutput: false },
    };
    if (s.playingFolderId) patch.folderPlayheads = mapWith(s.folderPlayheads, s.playingFolderId, s.currentFrame);
    this.set(patch);
    resetRecord(d);
    this.push.ltc = false;
    this.log('·', t('store.ltcOff'));
    await this.get()._pushNative();
  }

  private async switchOn(): Promise<void> {
    const d = this.record;
    const gen = ++d.gen;
    const before = this.get();
    if (before.running) {
      quietly(() => before.releaseAllHolds());
      this.set({ running: false, transportMode: 'stopped' });
      void tellBackend((to) => to.tcStop());
    }
    quietly(() => this.env.source.stop());
    this.stopDrive();
    resetRecord(d);
    d.at = 0;
    d.fps = 0;
    d.uiAt = -Infinity;
    this.continuity = freshContinuity();
    this.silentSince = null;
    this.silenceLogged = false;
    this.inputTold = false;
    quietly(() => storeHooks.clearLiveMarks());
    quietly(() => this.get().resetFired());

    const s = this.get();
    this.set({
      ltc: { ...s.ltc, multitrackEnable: true, reading: true, locked: false },
      ltcInfo: {
        ...s.ltcInfo,
        source: null,
        error: null,
        level: 0,
        measuredFps: 0,
        requested: s.ltc.audioInput,
        fallback: false,
        ownOutput: false,
      },
    });
    this.startDrive();

    const channel = channelNumber(s.ltc.channel);
    const fps = Math.round(s.fps) || Math.round(s.ltc.frames) || 30;
    this.push.ltc = false;
    prefireCandidates.clear();
    if (backend().isDesktop) {
      // The schedule now has mode "ltc": once it is live the back end fires the LTC cues.
      await this.get()._pushNative();
      if (gen !== d.gen) return;
      this.push.ltc = this.push.on;
    }

    let result: LtcStartResult;
    try {
      result = await this.env.source.start((record) => this.onTimecode(gen, record), {
        deviceId: s.ltc.inputDeviceId || undefined,
        deviceLabel: s.ltc.audioInput,
        channel,
        channelLabel: s.ltc.channel || DEFAULT_CHANNEL,
        fps,
        onStatus: (status) => this.onStatus(gen, status),
        onCues: (report) => this.onCues(gen, report),
      });
    } catch (error) {
      if (gen === d.gen) this.failed(errorText(error));
      return;
    }
    if (gen !== d.gen || !this.get().ltc.reading) {
      quietly(() => this.env.source.stop());
      return;
    }

    if (result.source !== 'native') this.push.ltc = false;
    // The back end's reader reads another input, or none, while the one asked for is away.
    const fallback = result.source === 'native' && result.fallbackToDefault === true;
    const requested = (result.source === 'native' && result.requestedDevice) || this.get().ltc.audioInput;
    const device = fallback ? (result.device ?? '') : result.device || this.get().ltc.audioInput;
    const shownChannel = result.channel ?? channel;
    this.get()._setLtcInfo({
      source: result.source,
      device,
      requested,
      fallback,
      channel: shownChannel,
      channels: result.channels ?? 0,
      sampleRate: result.sampleRate ?? 0,
      error: null,
    });
    this.inputTold = true;
    let line = t('store.ltcOn', {
      source: result.source === 'native' ? 'native' : 'WebAudio',
      device: device || '—',
      channel: String(shownChannel),
      channels: result.channels ? String(result.channels) : '?',
      fps: String(fps),
    });
    if (fallback) {
      // The line names the input being read; the note names the one asked for.
      line +=
        ' — ' +
        (device
          ? t('store.ltcFallbackDefault', { device: requested })
          : t('ltc.inputAwayNothing', { requested }));
    }
    if (result.nativeError) line += ' — ' + t('store.ltcNativeError', { error: result.nativeError });
    this.log('·', line);
  }

  private failed(message: string): void {
    quietly(() => this.env.source.stop());
    this.push.ltc = false;
    this.stopDrive();
    const s = this.get();
    this.set({ ltc: { ...s.ltc, multitrackEnable: false, reading: false, locked: false } });
    this.get()._setLtcInfo({ error: message });
    this.log('!', t('store.ltcStartFailed', { error: message }));
    quietly(() =>
      storeHooks.showError(t('store.ltcFailedTitle'), t('store.ltcFailedMessage', { error: message, menu: menuPath() })),
    );
  }

  private onTimecode(gen: number, record: LtcRecord | null | undefined): void {
    const d = this.record;
    if (gen !== d.gen || !record) return;
    const state = this.get();
    if (!state.ltc.reading) return;
    const now = this.env.timers.now();

    if (record.stop) {
      if (d.locked && Number.isFinite(record.pos)) {
        d.rel = record.pos - d.folderOffset;
        d.target = Math.max(0, d.rel);
        d.lastA = record.pos;
        d.held = true;
        d.at = now;
      }
      return;
    }

    if (record.locked === false) {
      if (d.locked) {
        d.locked = false;
        d.picked = false;
        quietly(() => state.releaseAllHolds());
      }
      state._setLtcLocked(false);
      return;
    }

    let jump = record.jump === true;
    let resume = record.resume === true;
    // A reader that does not flag jumps itself: a frame moves the show only once the next one
    // confirms it.
    if (typeof record.jump !== 'boolean' && Number.isFinite(record.rawFrames)) {
      const verdict = classifyFrame(this.continuity, record.rawFrames, now, Math.max(1, Math.round(record.fps || state.fps)));
      if (verdict === 'drop') return;
      jump = verdict === 'jump';
      resume = verdict === 'resume';
    }

    const fps = Math.max(1, Math.round(record.fps || state.fps) || 1);
    const position = Number.isFinite(record.pos) ? record.pos : record.rawFrames + 1;
    const folder = pickLtcFolder(state.folders, state.playingFolderId, state.activeFolderId, Math.floor(position));
    if (!folder) return;
    const offset = folderStart(folder);
    d.folderOffset = offset;
    if (folder.id !== state.playingFolderId) {
      this.set({
        playingFolderId: folder.id,
        activeFolderId: folder.id,
        offsetFrames: offset,
        selectedClipId: null,
        selectedClipIds: [],
        selectedKeyframe: null,
        selectedKeyframeIdx: null,
      });
      quietly(() => this.get().resetFired());
      void tellBackend((to) => to.tcSetOffset(offset));
    }
    d.picked = true;

    const moving = jump || resume;
    d.held = !moving && (record.held === true || position === d.lastA);
    d.lastA = position;
    d.rel = position - offset;
    d.target = Math.max(0, d.rel);
    if (jump) d.jumpSeen = true;
    if (resume) d.resumeSeen = true;
    d.drop = record.drop === true;
    d.fps = fps;
    d.at = now;
    d.locked = true;
    this.get()._setLtcLocked(true);
    if (now - d.uiAt >= INFO_REFRESH_MS) {
      d.uiAt = now;
      const measured = Number(record.measuredFps);
      this.get()._setLtcInfo({
        measuredFps: Number.isFinite(measured) ? Math.round(measured * 100) / 100 : 0,
        drop: d.drop,
      });
    }
  }

  private onStatus(gen: number, status: LtcStatusPayload): void {
    if (gen !== this.record.gen) return;
    const reported = Number(status?.level);
    const level = Number.isFinite(reported) ? reported : 0;
    const patch: Partial<LtcInfo> = {
      level: Math.round(level * 1000) / 1000,
      error: typeof status?.error === 'string' ? status.error : null,
    };
    if (typeof status?.fallbackToDefault === 'boolean') {
      patch.device = typeof status.device === 'string' ? status.device : '';
      patch.fallback = status.fallbackToDefault;
      patch.ownOutput = status.ownOutput === true;
      if (typeof status.requestedDevice === 'string') patch.requested = status.requestedDevice;
      this.tellInput(patch);
    }
    this.get()._setLtcInfo(patch);
    const now = this.env.timers.now();
    if (status?.locked === true || level > SILENT_LEVEL) {
      this.silentSince = null;
    } else if (this.silentSince === null) {
      this.silentSince = now;
    } else if (!this.silenceLogged && now - this.silentSince >= SILENCE_LOG_MS) {
      this.silenceLogged = true;
      this.log('!', t('store.ltcSilent', { menu: menuPath() }));
    }
  }

  /**
   * Logs the reader leaving the input asked for, or reading it again. The start's own line
   * tells where it began: changes before it are not logged.
   */
  private tellInput(next: Partial<LtcInfo>): void {
    const info = this.get().ltcInfo;
    if (!this.inputTold || (info.fallback === next.fallback && info.device === next.device)) return;
    const requested = next.requested ?? info.requested;
    if (!next.fallback) this.log('·', t('store.ltcInputBack', { device: next.device ?? requested }));
    else this.log('!', inputAwayText({ requested, device: next.device ?? '', ownOutput: next.ownOutput === true }));
  }

  private onCues(gen: number, report: unknown): void {
    if (gen !== this.record.gen) return;
    const gap = Number((report as { gap?: unknown } | null)?.gap);
    const note = gap > 2 ? '  ' + t('store.cueLate', { n: String(gap) }) : '';
    this.get()._mirrorNative(report, note);
  }

  /** Starts the display loop, the clock chase and the interface's cue pass. */
  startDrive(): void {
    this.stopDrive();
    const d = this.record;
    const { timers } = this.env;
    const gen = d.gen;
    let chaseTimer: unknown = null;
    let cueTimer: unknown = null;
    const stopThis = (): void => {
      if (run.ended) return;
      run.ended = true;
      if (run.frameHandle !== null) timers.cancelFrame(run.frameHandle);
      run.frameHandle = null;
      timers.cancelEvery(chaseTimer);
      timers.cancelEvery(cueTimer);
      if (run.clockStarted) {
        run.clockStarted = false;
        void tellBackend((to) => to.tcStop());
      }
      if (d.stopDrive === stopThis) d.stopDrive = null;
    };
    const run: DriveRun = {
      timers,
      alive: () => gen === d.gen && this.get().ltc.reading,
      end: () => {
        if (d.stopDrive === stopThis) this.stopDrive();
        else stopThis();
      },
      ended: false,
      clockStarted: false,
      frameHandle: null,
    };
    d.stopDrive = stopThis;

    run.frameHandle = timers.frame(this.displayStep(run));
    const chase = this.clockChase(run);
    chaseTimer = timers.every(CHASE_MS, () => void chase());
    cueTimer = timers.every(CUE_PASS_MS, this.cuePass(run));
  }

  /** The display: a playhead that glides with the timecode instead of stepping frame by frame. */
  private displayStep(run: DriveRun): () => void {
    const d = this.record;
    const { timers } = run;
    let display: number | null = null;
    let rate = 0;
    let lastTarget: number | null = null;
    let changedAt = 0;
    let previous: number | null = null;
    let lastWrite = -Infinity;
    const animate = (): void => {
      run.frameHandle = null;
      if (!run.alive()) {
        run.end();
        return;
      }
      const now = timers.now();
      try {
        const state = this.get();
        const m = d.fps || Math.round(state.fps) || 30;
        const target = d.target;
        if (target !== null) {
          if (target !== lastTarget) {
            lastTarget = target;
            changedAt = now;
          }
          const fresh = now - changedAt <= Math.max(80, FRESH_FRAMES_MS / m);
          const running = d.locked && fresh && !d.held;
          if (display === null || (d.held && d.locked)) {
            display = target;
            rate = m;
          }
          const step = previous === null ? 1 / 60 : Math.min(0.05, Math.max(0, (now - previous) / 1000));
          if (running) {
            const goal = target + Math.min(0.25, Math.max(0, (now - d.at) / 1000)) * m;
            display += rate * step;
            const error = goal - display;
            if (Math.abs(error) > 2 * m) {
              display = goal;
              rate = m;
            } else {
              display += 0.018 * error;
              rate = Math.min(1.2 * m, Math.max(0.8 * m, rate + error * step));
            }
          }
          this.smoothedLtcFrame = Math.max(0, display);

          let playhead: number;
          if (d.rel === null) {
            playhead = Math.floor(display);
          } else {
            const lead = d.locked && !d.held ? Math.min(1, (m * Math.max(0, now - d.at)) / 1000) : 0;
            playhead = Math.max(0, Math.floor(d.rel + lead + 0.000001));
          }
          if (d.drop && m === 30) playhead = beforeDropGap(playhead, d.folderOffset);
          if (playhead !== state.currentFrame && now - lastWrite >= PLAYHEAD_WRITE_MS) {
            lastWrite = now;
            this.set({ currentFrame: playhead });
          }
        }
      } catch {
        // The display keeps running whatever one frame does.
      }
      previous = now;
      if (!run.ended) run.frameHandle = timers.frame(animate);
    };
    return animate;
  }

  /**
   * The internal clock runs along while the signal is fresh, so that whatever follows the clock
   * (the mini window, peers) sees the show's time.
   */
  private clockChase(run: DriveRun): () => Promise<void> {
    const d = this.record;
    const { timers } = run;
    let chasing = false;
    let lastSeekAt = -Infinity;
    const chase = async (): Promise<void> => {
      if (!run.alive()) {
        run.end();
        return;
      }
      if (chasing || d.target === null) return;
      chasing = true;
      try {
        const now = timers.now();
        const fresh = d.locked && now - d.at < 400;
        const frame = Math.round(this.smoothedLtcFrame ?? d.target);
        if (fresh && !run.clockStarted) {
          await tellBackend((to) => to.tcSetFps(d.fps));
          await tellBackend((to) => to.tcSeek(frame));
          if (run.alive() && !run.ended) {
            // Counted as started before the reply, so that an end meanwhile stops it.
            run.clockStarted = true;
            lastSeekAt = now;
            await tellBackend((to) => to.tcStart());
          }
        } else if (fresh && run.clockStarted) {
          if (now - lastSeekAt >= 1000) {
            lastSeekAt = now;
            await tellBackend((to) => to.tcSeek(frame));
          }
        } else if (!fresh && run.clockStarted) {
          run.clockStarted = false;
          await tellBackend((to) => to.tcStop());
        }
      } finally {
        chasing = false;
      }
    };
    return chase;
  }

  /** The interface's own cue firing, for when the back end does not fire the LTC cues. */
  private cuePass(run: DriveRun): () => void {
    const d = this.record;
    const { timers } = run;
    let last: number | null = null;
    // The last pass's position without the look-ahead.
    let lastBase: number | null = null;
    let lastFolder: string | null = null;
    const cuePass = (): void => {
      if (!run.alive()) {
        run.end();
        return;
      }
      const state = this.get();
      const playing = state.playingFolderId;
      if (!playing || !d.locked || d.rel === null) return;
      try {
        const a = d.fps || 30;
        const base = Math.floor(d.rel + 0.000001);
        // Frames come late: the pass looks ahead by the time since the last one, unless the
        // timecode is known to stand still.
        const ahead = d.held ? 0 : Math.min(0.25 * a, Math.max(0, (a * (timers.now() - d.at)) / 1000));
        const s = Math.floor(d.rel + ahead + 0.000001);
        const backendFires = this.push.on && this.push.ltc;
        const jump = d.jumpSeen;
        const resume = d.resumeSeen;
        d.jumpSeen = false;
        d.resumeSeen = false;
        if (playing !== lastFolder) {
          lastFolder = playing;
          last = null;
          lastBase = null;
        }
        // Back means the timecode itself went back. A look-ahead that ran past the frame that
        // arrives next (late frames, or the timecode stopping) only gives way: what it crossed
        // stays crossed, and nothing fires again.
        const wentBack = last !== null && s < last - 2 && (lastBase === null || base < lastBase - 2);
        const gaveWay = last !== null && s < last && !wentBack && !resume;
        lastBase = base;
        if (s < 0) {
          if (!backendFires) {
            if (last === null || wentBack) state.resetFired();
            state._reconcileHolds(-1);
          }
          last = -1;
          return;
        }
        if (!backendFires && !gaveWay) {
          const w = Math.max(2, Math.round(3 * a));
          const catchFrom = s <= w ? -1 : s - w;
          if (resume && last !== null && last >= 0) {
            state.resetFired();
            state._fireCrossed(s, s, { land: true, catchFrom: Math.max(last, catchFrom) });
          } else if (last === null || wentBack) {
            state.resetFired();
            state._fireCrossed(s, s, { land: true, catchFrom });
          } else if (s > last) {
            if (jump || s - last > 10 * a)
              state._fireCrossed(s, s, { land: true, catchFrom: Math.max(last, catchFrom) });
            else state._fireCrossed(last, s);
          }
        }
        if (!gaveWay) last = s;
        if (!backendFires) state._sendKeyframedOsc(s);
      } catch {
        // The pass runs again in 20 ms whatever this one met.
      }
    };
    return cuePass;
  }

  /** Ends the drive loops; the display position goes and every hold is released. */
  stopDrive(): void {
    const stop = this.record.stopDrive;
    this.record.stopDrive = null;
    if (stop) stop();
    this.smoothedLtcFrame = null;
    quietly(() => this.get().releaseAllHolds());
  }
}

/**
 * Drop-frame timecode at 30 fps has no frames 0 and 1 in the first second of a minute not
 * divisible by ten; a playhead led onto one is shown as the frame before the gap.
 */
export function beforeDropGap(playhead: number, folderOffset: number): number {
  const absolute = playhead + folderOffset;
  const frame = absolute % 30;
  const second = Math.floor(absolute / 30) % 60;
  const minute = Math.floor(absolute / 1800);
  if (second === 0 && frame <= 1 && minute % 10 !== 0) return Math.max(0, playhead - frame - 1);
  return playhead;
}
