// Sends the compiled schedule to the back end, one push at a time: a patch against the last
// accepted schedule when the folders are the same, else a full set; a refused patch is
// followed by a full set in the same push; a refused full set, or a show the compiler fails
// on, by clearing the back end's schedule, after which the interface fires the cues itself
// until a later push succeeds.

import { folderPlayhead } from '../model/helpers';
import type { StoreData } from '../model/types';
import { buildNativeSchedule, fixLogText, ItemCache, type ScheduleSource } from './build';
import { diffSchedule, holdSchedule, type HeldSchedule } from './diff';
import type { Schedule, SchedPatch, ScheduleMeta } from './types';

export type PushSource = ScheduleSource & Pick<StoreData, 'currentFrame' | 'folderPlayheads'>;

export interface ScheduleBackend {
  /** Whether the back end is attached (outside the desktop application nothing is pushed). */
  isDesktop(): boolean;
  setSchedule(schedule: Schedule): Promise<unknown>;
  patchSchedule(patch: SchedPatch): Promise<unknown>;
  clearSchedule(): Promise<unknown>;
}

export interface PushDeps {
  getState: () => PushSource;
  backend: ScheduleBackend;
  /** The interface's OSC log. */
  log: (dir: string, msg: string) => void;
  muted: ReadonlySet<string>;
  prefireCandidates: Set<string>;
  /** Identity of this page's stream of pushes; drawn once per page. */
  gen?: string;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

/** Up to 8 random base-36 digits, then the time in milliseconds in base 36. */
export function newPushGen(random: () => number = Math.random, now: () => number = Date.now): string {
  return Math.floor(random() * 36 ** 8).toString(36) + now().toString(36);
}

const metaKeyOf = (meta: ScheduleMeta): string =>
  JSON.stringify([
    meta.preferred,
    meta.catchUp,
    meta.maxLate,
    meta.strictTol,
    meta.mode,
    meta.internalFolder,
  ]);

/** Delay that lets a burst of edits travel in one push. */
export const PUSH_DELAY_MS = 120;

export class NativePush {
  /** A schedule of this page is live in the back end: the interface fires no cues itself. */
  on = false;
  /** The live schedule fires the cues of the LTC being read. */
  ltc = false;
  readonly gen: string;
  private seq = 0;
  private held: HeldSchedule | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private timer: unknown = null;
  readonly cache = new ItemCache();
  deferred = false;

  constructor(private readonly deps: PushDeps) {
    this.gen = deps.gen ?? newPushGen();
  }

  /** The clip ids the interface fired itself that the engine should not fire again. */
  natPrefire(state: PushSource = this.deps.getState()): string[] {
    const fps = Math.round(Number(state.fps)) || 30;
    const out: string[] = [];
    for (const id of [...this.deps.prefireCandidates]) {
      const clip = state.clips[id];
      if (!clip) {
        this.deps.prefireCandidates.delete(id);
        continue;
      }
      const playhead = folderPlayhead(state, clip.folderId);
      const start = clip.startFrame;
      const end = start + Math.max(1, clip.durationFrames);
      if (end < playhead - 2 * fps) {
        this.deps.prefireCandidates.delete(id);
        continue;
      }
      if (start <= playhead + 3 && end >= playhead - 3) out.push(id);
    }
    return out;
  }

  build(state: PushSource = this.deps.getState()): Schedule {
    return buildNativeSchedule(state, {
      cache: this.cache,
      muted: this.deps.muted,
      report: (cue, _clip, fixes) => {
        try {
          this.deps.log('!', fixLogText(cue, fixes));
        } catch {
          // The log is a courtesy; the push goes on.
        }
      },
    });
  }

  /** Queues one push behind the one in flight; cancels an armed timer. Never rejects. */
  pushNative(): Promise<Schedule | null> {
    this.cancelTimer();
    if (!this.deps.backend.isDesktop()) {
      this.on = false;
      return Promise.resolve(null);
    }
    // Anything a push did not catch itself leaves the interface firing, never a stale schedule.
    const run = this.chain.then(() => this.pushNativeNow()).catch(() => this.dropSchedule());
    this.chain = run;
    return run;
  }

  /** Arms the push timer unless it is armed already: edits within the delay travel together. */
  armPush(delayMs: number = PUSH_DELAY_MS): void {
    if (this.timer !== null) return;
    const setTimer = this.deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.timer = setTimer(() => {
      this.timer = null;
      void this.pushNative();
    }, delayMs);
  }

  get armed(): boolean {
    return this.timer !== null;
  }

  private cancelTimer(): void {
    if (this.timer === null) return;
    const clearTimer = this.deps.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
    clearTimer(this.timer);
    this.timer = null;
  }

  /**
   * One push now: the schedule sent, or null after a failure. Whatever fails (the compiler on
   * a value it cannot read, or the back end refusing the set) leaves no schedule of this page
   * live: the back end's is cleared and the interface fires the cues itself.
   */
  async pushNativeNow(): Promise<Schedule | null> {
    this.deferred = false;
    let attempt: { schedule: Schedule; prefire: string[]; meta: ScheduleMeta; metaKey: string };
    try {
      const state = this.deps.getState();
      const schedule = this.build(state);
      const meta: ScheduleMeta = {
        preferred: schedule.preferred,
        catchUp: schedule.catchUp,
        maxLate: schedule.maxLate,
        strictTol: schedule.strictTol,
        mode: schedule.mode,
        internalFolder: schedule.internalFolder,
      };
      attempt = { schedule, prefire: this.natPrefire(state), meta, metaKey: metaKeyOf(meta) };
    } catch (error) {
      this.reportFailure(error);
      return this.dropSchedule();
    }
    const { schedule, prefire, meta, metaKey } = attempt;
    const diff = diffSchedule(this.held, schedule);
    if (diff && diff.changes === 0 && this.held?.metaKey === metaKey && prefire.length === 0) {
      this.on = true;
      return schedule;
    }
    if (diff && this.held) {
      this.seq += 1;
      const patch: SchedPatch = {
        gen: this.gen,
        base: this.held.seq,
        seq: this.seq,
        folders: diff.folders,
        ...meta,
        prefire,
      };
      try {
        await this.deps.backend.patchSchedule(patch);
        this.held = holdSchedule(schedule, this.seq, metaKey);
        this.on = true;
        return schedule;
      } catch {
        // The back end lost or replaced the schedule the patch was made against.
      }
    }
    this.seq += 1;
    this.held = null;
    const full: Schedule = { ...schedule, gen: this.gen, seq: this.seq, prefire };
    try {
      await this.deps.backend.setSchedule(full);
      this.held = holdSchedule(schedule, this.seq, metaKey);
      this.on = true;
      return full;
    } catch {
      return this.dropSchedule();
    }
  }

  /** No stale cues may fire from a schedule the interface no longer stands behind. */
  private async dropSchedule(): Promise<null> {
    this.on = false;
    this.held = null;
    try {
      await this.deps.backend.clearSchedule();
    } catch {
      // Cleared or not, the interface fires from now on; the next push tries again.
    }
    return null;
  }

  private reportFailure(error: unknown): void {
    try {
      const why = error instanceof Error ? error.message : String(error);
      this.deps.log('!', `Schedule not sent, the interface fires the cues itself: ${why}`);
    } catch {
      // The log is a courtesy.
    }
  }
}

/** The store members whose change can change the schedule. */
const SCHEDULE_INPUTS = [
  'clips',
  'cues',
  'folders',
  'resolumeInstances',
  'playingFolderId',
  'activeFolderId',
  'fps',
  'followModes',
] as const;

export type TriggerState = PushSource & Pick<StoreData, 'running' | 'midiRec'>;

/** The last frame of a clip's window relative to its folder's playhead is still ahead. */
function reachesPlayhead(state: TriggerState, clipId: string, before: TriggerState): boolean {
  const clip = state.clips[clipId] ?? before.clips[clipId];
  if (!clip || clip.isMusic) return false;
  const playhead = folderPlayhead(state, clip.folderId);
  return clip.startFrame + Math.max(1, clip.durationFrames) > playhead - 2;
}

/**
 * The store's push trigger: called after every store change with the state before and after.
 * Live recording (MIDI REC armed while the show plays) pushes only edits that lie ahead of the
 * playhead; the others wait until the playhead jumps or recording ends.
 */
export class PushTrigger {
  private taskStart: TriggerState | null = null;

  constructor(
    private readonly push: NativePush,
    private readonly deps: Pick<PushDeps, 'muted' | 'prefireCandidates'> & {
      getState: () => TriggerState;
      queueTask?: (fn: () => void) => void;
    },
  ) {}

  onChange(next: TriggerState, prev: TriggerState): void {
    const jumped = next.currentFrame < prev.currentFrame - 2 || next.playingFolderId !== prev.playingFolderId;
    if (jumped) this.deps.prefireCandidates.clear();
    const live = next.midiRec?.armed === true && (next.running || next.ltc?.reading === true);
    if (this.push.deferred && (jumped || !live)) {
      this.push.armPush(0);
      return;
    }
    const ltcChanged = next.ltc?.reading !== prev.ltc?.reading;
    const changed = SCHEDULE_INPUTS.filter((key) => next[key] !== prev[key]);
    if (changed.length === 0 && !ltcChanged) return;
    if (live && !ltcChanged && changed.length === 1 && changed[0] === 'clips') {
      if (this.taskStart === null) {
        this.taskStart = prev;
        (this.deps.queueTask ?? queueMicrotask)(() => this.endOfTask(this.deps.getState()));
      }
      return;
    }
    this.push.armPush();
  }

  private endOfTask(latest: TriggerState): void {
    const before = this.taskStart;
    this.taskStart = null;
    if (!before) return;
    const ids = new Set([...Object.keys(before.clips), ...Object.keys(latest.clips)]);
    for (const id of ids) {
      if (before.clips[id] === latest.clips[id]) continue;
      if (this.deps.prefireCandidates.has(id) || this.deps.muted.has(id)) continue;
      if (reachesPlayhead(latest, id, before)) {
        this.push.armPush();
        return;
      }
    }
    this.push.deferred = true;
  }
}
