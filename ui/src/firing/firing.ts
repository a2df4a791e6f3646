// The interface's own cue firing, for when no schedule of this page is live in the back end
// (no back end, or the last push failed): the playhead updates fire crossed clips, press and
// release holds and drive keyframe ramps through osc_send. Messages are resolved exactly as
// the schedule compiler resolves them (./messages), so both paths send the same.

import {
  addressSpecCached,
  clipsOfFolder,
  folderExtent,
  isStartOnly,
  strictTolerance,
} from '../model/helpers';
import {
  cuesSentHookOf,
  firedClips,
  mutedClips,
  prefireCandidates,
  queueOsc as modelQueueOsc,
  setLiveFrame,
} from '../model/live';
import type { Clip, Cue, Folder, OscArg, StoreData } from '../model/types';
import { toNormalized } from '../catalogue';
import { t } from '../i18n';
import {
  cueLogLine,
  cueMessages,
  cueMore,
  holdArgs,
  oscTargets,
  type CueResolution,
} from './messages';

export type FiringState = Pick<
  StoreData,
  | 'folders'
  | 'cues'
  | 'clips'
  | 'resolumeInstances'
  | 'fps'
  | 'playingFolderId'
  | 'activeFolderId'
  | 'running'
  | 'ltc'
  | 'currentFrame'
  | 'folderPlayheads'
  | 'transportMode'
>;

export interface FiringDeps {
  getState: () => FiringState;
  setState: (patch: Partial<FiringState>) => void;
  /** A schedule of this page is live in the back end: the interface fires nothing itself. */
  scheduleLive: () => boolean;
  log: (dir: string, msg: string) => void;
  queueOsc?: (host: string, port: number, address: string, args: OscArg[], coalesce: boolean) => void;
  tcStop?: () => unknown;
  tcSeek?: (frame: number) => unknown;
  now?: () => number;
}

export interface TouchOptions {
  land?: boolean;
  catchFrom?: number | null;
}

const RAMP_ROUND_MS = 28;
const STORE_WRITE_MS = 25;
const SEEK_GUARD_MS = 500;

const wholeFps = (fps: unknown) => Math.round(Number(fps)) || 30;
const span = (clip: Clip) => Math.max(1, Math.round(clip.durationFrames));

/** Value between the keyframes around fraction `t`, held beyond the first and the last. */
export function rampValue(keyframes: readonly { t: number; v: number }[], t: number): number {
  const points = keyframes
    .filter((k) => Number.isFinite(k.t) && Number.isFinite(k.v))
    .sort((a, b) => a.t - b.t);
  if (points.length === 0) return Number.NaN;
  if (t <= points[0].t) return points[0].v;
  const last = points[points.length - 1];
  if (t >= last.t) return last.v;
  for (let i = 1; i < points.length; i += 1) {
    const a = points[i - 1];
    const b = points[i];
    if (t <= b.t) return b.t === a.t ? b.v : a.v + ((b.v - a.v) * (t - a.t)) / (b.t - a.t);
  }
  return last.v;
}

export class CueFiring {
  /** Clip id -> true for holds whose down message went out. */
  readonly holdsDown = new Map<string, true>();
  private readonly rampSent = new Map<string, number>();
  private readonly rampsInProgress = new Set<string>();
  private lastRampRound = -Infinity;
  private liveFrame: number | null = null;
  private lastWriteAt = -Infinity;
  private seekGuard: { frame: number; until: number } | null = null;
  private lockCache: { folders: Folder[]; lanes: Map<string, Set<string>> } | null = null;

  constructor(private readonly deps: FiringDeps) {}

  private now(): number {
    return (this.deps.now ?? (() => performance.now()))();
  }

  private send(host: string, port: number, address: string, args: OscArg[], coalesce: boolean): void {
    (this.deps.queueOsc ?? modelQueueOsc)(host, port, address, args, coalesce);
  }

  /** The folder's locked lanes, rebuilt when the folder list changes. */
  lockedLanes(folderId: string): Set<string> {
    const folders = this.deps.getState().folders;
    if (!this.lockCache || this.lockCache.folders !== folders) {
      this.lockCache = {
        folders,
        lanes: new Map(
          folders.map((f) => [f.id, new Set(f.tracks.filter((lane) => lane.locked).map((lane) => lane.id))]),
        ),
      };
    }
    return this.lockCache.lanes.get(folderId) ?? new Set();
  }

  logCueSent(cue: Cue, result: CueResolution, note = ''): void {
    const line = cueLogLine(cue, result, note);
    if (line) this.deps.log(line[0], line[1]);
  }

  /** Sends the cue's messages now; a clip's own arguments replace the cue's. */
  fireCue(cue: Cue, clip?: Clip | null): void {
    const state = this.deps.getState();
    const result = cueMessages(cue, state.resolumeInstances, clip?.args);
    if ('skip' in result) {
      this.logCueSent(cue, result);
      return;
    }
    const coalesce = cue.mode === 'float';
    for (const target of result.targets)
      this.send(target.host, target.port, result.address, result.args, coalesce);
    const more = cueMore(cue);
    for (const extra of more)
      for (const target of result.targets)
        this.send(target.host, target.port, extra.address, extra.args, false);
    this.logCueSent(cue, result);
    try {
      cuesSentHookOf()?.([{ address: result.address, args: result.args }, ...more]);
    } catch {
      // A listener's failure does not undo the send.
    }
  }

  fireClip(id: string): void {
    firedClips.add(id);
    const state = this.deps.getState();
    const clip = state.clips[id];
    const cue = clip?.cueId ? state.cues[clip.cueId] : undefined;
    if (clip && cue && cue.enabled && !clip.hidden) this.fireCue(cue, clip);
  }

  fireTouched(folderId: string | null, from: number, to: number, options: TouchOptions = {}): void {
    if (!folderId) return;
    const state = this.deps.getState();
    const folder = state.folders.find((f) => f.id === folderId);
    if (!folder) return;
    const locked = this.lockedLanes(folderId);
    const tol = strictTolerance(wholeFps(state.fps));
    const lanes = folder.tracks.map((lane) => lane.id);
    const land = options.land === true;
    const catchFrom = options.catchFrom ?? null;
    const due: Clip[] = [];
    for (const clip of clipsOfFolder(state.clips, folderId)) {
      if (clip.isMusic || clip.hidden || locked.has(clip.track) || mutedClips.has(clip.id)) continue;
      const cue = clip.cueId ? state.cues[clip.cueId] : undefined;
      if (cue?.mode === 'hold' || firedClips.has(clip.id)) continue;
      const start = clip.startFrame;
      if (start > to) continue;
      const end = start + span(clip);
      const fires = isStartOnly(clip, cue)
        ? (land || start > from) && to - start <= tol
        : land
          ? to < end || (catchFrom !== null && start > catchFrom)
          : end > from + 1;
      if (!fires) continue;
      if (cue?.mode === 'float' && Array.isArray(clip.keyframes) && clip.keyframes.length > 0) {
        // Its ramp sends the values.
        firedClips.add(clip.id);
        continue;
      }
      due.push(clip);
    }
    due.sort(
      (a, b) =>
        a.startFrame - b.startFrame ||
        Number(Boolean(a.after)) - Number(Boolean(b.after)) ||
        lanes.indexOf(a.track) - lanes.indexOf(b.track),
    );
    for (const clip of due) this.fireClip(clip.id);
    for (const id of [...firedClips]) {
      const clip = state.clips[id];
      if (!clip || clip.folderId !== folderId || to < clip.startFrame || to >= clip.startFrame + span(clip))
        firedClips.delete(id);
    }
    this.reconcileHolds(to);
  }

  fireCrossed(from: number, to: number, options: TouchOptions = {}): void {
    this.fireTouched(this.deps.getState().playingFolderId, from, to, options);
  }

  /** Fires what stands at a frame of the playing (else active) folder, landing there. */
  fireCuesAtFrame(frame: number): void {
    const state = this.deps.getState();
    const catchUp = Math.max(2, 3 * wholeFps(state.fps));
    this.fireTouched(state.playingFolderId || state.activeFolderId, frame, frame, {
      land: true,
      catchFrom: frame - catchUp,
    });
  }

  /** Press (on) or release a hold: the same arguments the compiled schedule sends. */
  sendHold(cue: Cue, on: boolean, clip?: Clip | null): void {
    if (
      (cue.protocol || 'OSC') !== 'OSC' ||
      typeof cue.oscAddress !== 'string' ||
      cue.oscAddress.includes('*')
    )
      return;
    const args = holdArgs(cue, clip, on);
    for (const target of oscTargets(cue, this.deps.getState().resolumeInstances))
      this.send(target.host, target.port, cue.oscAddress, args, false);
    this.deps.log(
      on ? '▼' : '▲',
      on
        ? t('store.holdDown', { address: cue.oscAddress })
        : t('store.holdUp', { address: cue.oscAddress }),
    );
  }

  reconcileHolds(frame: number): void {
    const state = this.deps.getState();
    const playing = state.playingFolderId;
    const live = (state.running || (state.ltc?.reading === true && state.ltc?.locked === true)) && !!playing;
    const tol = strictTolerance(wholeFps(state.fps));
    const seen = new Set<string>();
    if (playing) {
      const locked = this.lockedLanes(playing);
      for (const clip of clipsOfFolder(state.clips, playing)) {
        const cue = clip.cueId ? state.cues[clip.cueId] : undefined;
        if (!cue || cue.mode !== 'hold') continue;
        seen.add(clip.id);
        if (mutedClips.has(clip.id)) {
          this.holdsDown.delete(clip.id);
          continue;
        }
        const down = this.holdsDown.has(clip.id);
        const start = clip.startFrame;
        const should =
          live &&
          !clip.isMusic &&
          !clip.hidden &&
          !locked.has(clip.track) &&
          cue.enabled &&
          start <= frame &&
          frame < start + span(clip) &&
          (!isStartOnly(clip, cue) || down || frame - start <= tol);
        if (should && !down) {
          this.holdsDown.set(clip.id, true);
          this.sendHold(cue, true, clip);
        } else if (!should && down) {
          this.holdsDown.delete(clip.id);
          this.sendHold(cue, false, clip);
        }
      }
    }
    for (const id of [...this.holdsDown.keys()]) {
      if (seen.has(id)) continue;
      this.holdsDown.delete(id);
      if (mutedClips.has(id)) continue;
      this.releaseOne(id);
    }
  }

  private releaseOne(id: string): void {
    const state = this.deps.getState();
    const clip = state.clips[id];
    const cue = clip?.cueId ? state.cues[clip.cueId] : undefined;
    if (clip && cue) this.sendHold(cue, false, clip);
  }

  releaseAllHolds(): void {
    const ids = [...this.holdsDown.keys()];
    this.holdsDown.clear();
    for (const id of ids) this.releaseOne(id);
  }

  resetFired(): void {
    this.releaseAllHolds();
    firedClips.clear();
    this.rampSent.clear();
    this.rampsInProgress.clear();
    this.lastRampRound = -Infinity;
  }

  private sendRampValue(clip: Clip, fraction: number): void {
    const state = this.deps.getState();
    const cue = clip.cueId ? state.cues[clip.cueId] : undefined;
    if (!cue || !cue.enabled || cue.mode !== 'float' || cue.oscAddress.includes('*')) return;
    const value = rampValue(clip.keyframes ?? [], fraction);
    if (!Number.isFinite(value)) return;
    const valueSpec = addressSpecCached(cue.oscAddress)?.value ?? null;
    const isInt = valueSpec?.kind === 'int';
    const sent = isInt ? Math.round(value) : toNormalized(valueSpec, value);
    const last = this.rampSent.get(clip.id);
    if (last !== undefined && (isInt ? last === sent : Math.abs(last - sent) < 0.0005)) return;
    const arg: OscArg = isInt ? { type: 'int', value: sent } : { type: 'float', value: sent };
    for (const target of oscTargets(cue, state.resolumeInstances))
      this.send(target.host, target.port, cue.oscAddress, [arg], true);
    this.rampSent.set(clip.id, sent);
  }

  sendKeyframedOsc(frame: number): void {
    const state = this.deps.getState();
    const folderId = state.playingFolderId;
    if (!folderId) return;
    const ended: Clip[] = [];
    for (const id of [...this.rampsInProgress]) {
      const clip = state.clips[id];
      if (
        !clip ||
        clip.folderId !== folderId ||
        frame < clip.startFrame ||
        frame > clip.startFrame + clip.durationFrames
      ) {
        this.rampsInProgress.delete(id);
        if (clip && clip.folderId === folderId) ended.push(clip);
      }
    }
    const now = this.now();
    const throttled = now - this.lastRampRound < RAMP_ROUND_MS;
    if (throttled && ended.length === 0) return;
    if (!throttled) this.lastRampRound = now;
    for (const clip of ended) if (frame > clip.startFrame + clip.durationFrames) this.sendRampValue(clip, 1);
    if (throttled) return;
    const tol = strictTolerance(wholeFps(state.fps));
    for (const clip of clipsOfFolder(state.clips, folderId)) {
      if (clip.isMusic || clip.hidden || !Array.isArray(clip.keyframes) || clip.keyframes.length === 0)
        continue;
      const start = clip.startFrame;
      const duration = clip.durationFrames;
      if (frame < start || frame > start + duration) continue;
      if (clip.startOnly && !this.rampsInProgress.has(clip.id) && frame - start > tol) continue;
      this.rampsInProgress.add(clip.id);
      this.sendRampValue(clip, duration > 0 ? (frame - start) / duration : 1);
    }
  }

  /** The transport's frame update: keeps the playhead and, without a live schedule, fires. */
  setCurrentFrame(value: number): void {
    const frame = Math.max(0, Math.round(Number(value) || 0));
    const state = this.deps.getState();
    if (state.ltc?.reading) {
      if (state.currentFrame !== frame) this.deps.setState({ currentFrame: frame });
      return;
    }
    const fps = wholeFps(state.fps);
    const now = this.now();
    if (state.running) {
      if (
        this.seekGuard &&
        now < this.seekGuard.until &&
        Math.abs(frame - this.seekGuard.frame) > Math.max(2, fps / 2)
      )
        return;
      this.seekGuard = null;
      if (!this.deps.scheduleLive()) {
        const live = this.liveFrame;
        if (live === null || frame < live || frame > live + 10 * fps) {
          if (live !== null) this.resetFired();
          this.fireCrossed(frame, frame, { land: true, catchFrom: frame - Math.max(2, 3 * fps) });
        } else if (frame !== live) {
          this.fireCrossed(live, frame);
        }
      }
      this.liveFrame = frame;
      setLiveFrame(frame);
      if (!this.deps.scheduleLive()) this.sendKeyframedOsc(frame);
    } else {
      this.liveFrame = null;
      setLiveFrame(null);
    }
    const forward = frame > state.currentFrame;
    if (
      frame !== state.currentFrame &&
      !(state.running && forward && now - this.lastWriteAt < STORE_WRITE_MS)
    ) {
      this.lastWriteAt = now;
      const patch: Partial<FiringState> = { currentFrame: frame };
      if (state.running && state.playingFolderId)
        patch.folderPlayheads = { ...state.folderPlayheads, [state.playingFolderId]: frame };
      this.deps.setState(patch);
    }
    if (state.running && state.playingFolderId) this.pauseAtMusicEnd(state.playingFolderId, frame);
  }

  /** A folder with music stops at the end of its last visible clip. */
  private pauseAtMusicEnd(folderId: string, frame: number): void {
    const state = this.deps.getState();
    const extent = folderExtent(state, folderId);
    if (!extent.stops || frame < extent.end) return;
    this.releaseAllHolds();
    this.liveFrame = null;
    setLiveFrame(null);
    this.deps.setState({
      currentFrame: extent.end,
      running: false,
      transportMode: 'paused',
      folderPlayheads: { ...state.folderPlayheads, [folderId]: extent.end },
    });
    void this.deps.tcStop?.();
    void this.deps.tcSeek?.(extent.end);
  }

  /** A user seek: refused while LTC is read (the LTC decides the position). */
  seekTo(value: number): void {
    const state = this.deps.getState();
    if (state.ltc?.reading) return;
    const frame = Math.max(0, Math.round(Number(value) || 0));
    this.resetFired();
    prefireCandidates.clear();
    const folderId = state.playingFolderId || state.activeFolderId;
    const patch: Partial<FiringState> = { currentFrame: frame };
    if (folderId) patch.folderPlayheads = { ...state.folderPlayheads, [folderId]: frame };
    if (state.running) {
      this.liveFrame = frame;
      setLiveFrame(frame);
      this.seekGuard = { frame, until: this.now() + SEEK_GUARD_MS };
    }
    this.deps.setState(patch);
    if (state.running && !this.deps.scheduleLive()) this.fireCuesAtFrame(frame);
    void this.deps.tcSeek?.(frame);
  }
}
