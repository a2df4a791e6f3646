// Compiles the show into the schedule the back end's cue engine fires: per folder, its clips'
// items in the engine's order, every OSC message resolved to host, port, address and typed
// arguments. Whole frames only: the back end refuses a fractional or missing frame.

import {
  addressSpecCached,
  clipFollowMode,
  clipsOfFolder,
  columnFollowMode,
  followOn,
  isStartOnly,
  parseClipConnect,
  parseColumnConnect,
  strictTolerance,
} from '../model/helpers';
import type { Clip, Cue, FollowClip, OscOut, StoreData } from '../model/types';
import {
  cueMessages,
  cueMore,
  finite,
  holdArgs,
  isSendableAddress,
  oscTargets,
  type FixSink,
  type OscTarget,
  type ValueFix,
} from '../firing/messages';
import type { ClipItems, Kf, SchedFollow, SchedFolder, SchedMsg, Schedule, ScheduleMeta } from './types';

export type ScheduleSource = Pick<
  StoreData,
  | 'folders'
  | 'cues'
  | 'clips'
  | 'resolumeInstances'
  | 'fps'
  | 'playingFolderId'
  | 'activeFolderId'
  | 'ltc'
  | 'followModes'
  | 'midiRec'
>;

/** Told once per built clip whose cue carried values the back end could not have read. */
export type FixReport = (cue: Cue, clip: Clip, fixes: ValueFix[]) => void;

/** Items of a clip placed after the others at the same frame sort behind every lane. */
export const AFTER_ORD = 100000;

const U32_MAX = 2 ** 32 - 1;

/**
 * The largest frame, length or offset sent. The back end reads these as signed 64-bit integers
 * and adds them (start plus length, frame plus offset); the largest whole number this page
 * counts exactly stays far inside that range and is written as plain digits, never with an
 * exponent the reader would take for a fraction.
 */
const MAX_FRAMES = Number.MAX_SAFE_INTEGER;

/** The ranges the back end keeps its engine settings in (it clamps them on installation). */
const CATCH_UP_RANGE: [number, number] = [0, 7200];
const MAX_LATE_RANGE: [number, number] = [1, 72000];
const STRICT_TOL_RANGE: [number, number] = [0, 120];

const within = (value: number, [lo, hi]: [number, number]): number => Math.min(hi, Math.max(lo, value));

/** The project rate as the engine counts it: whole, 30 when the project has none. */
export function scheduleFps(fps: unknown): number {
  const whole = Math.round(Number(fps));
  return Number.isFinite(whole) && whole > 0 ? whole : 30;
}

export function scheduleMeta(
  state: Pick<ScheduleSource, 'fps' | 'playingFolderId' | 'activeFolderId' | 'ltc'>,
): ScheduleMeta {
  const fps = scheduleFps(state.fps);
  // Each folder once: a folder that plays and is active ranks the same either way, and a list
  // that names it twice would differ from the stopped show's, costing every start from a stop
  // one more schedule push before the clock may run.
  const preferred = [state.playingFolderId, state.activeFolderId].filter(
    (id, at, all): id is string => typeof id === 'string' && id !== '' && all.indexOf(id) === at,
  );
  return {
    preferred,
    catchUp: within(Math.max(2, 3 * fps), CATCH_UP_RANGE),
    maxLate: within(10 * fps, MAX_LATE_RANGE),
    strictTol: within(strictTolerance(fps), STRICT_TOL_RANGE),
    mode: state.ltc?.reading ? 'ltc' : 'internal',
    internalFolder: state.playingFolderId || state.activeFolderId || null,
  };
}

/**
 * A whole number of frames from `least` to MAX_FRAMES; a value that is not finite counts as
 * `least`, a larger one as MAX_FRAMES.
 */
function wholeFrames(value: unknown, least: number, what: string, fix: FixSink = () => {}): number {
  const frames = Math.max(least, Math.round(finite(value, least, what, fix)));
  if (frames <= MAX_FRAMES) return frames;
  fix({ what, was: value, now: MAX_FRAMES });
  return MAX_FRAMES;
}

/** A folder's offset as the back end reads it (nothing to report it against). */
function scheduleOffset(value: unknown): number {
  return wholeFrames(value, 0, 'offset');
}

/** The largest of the values, 0 for none; a loop, as a spread of a long list overflows the stack. */
function largest(values: Iterable<number>): number {
  let most = 0;
  for (const v of values) if (v > most) most = v;
  return most;
}

/** Layer and clip numbers are unsigned 32-bit for the back end. */
function u32(value: number, what: string, fix: FixSink): number {
  if (Number.isInteger(value) && value >= 0 && value <= U32_MAX) return value;
  const now = Number.isFinite(value) ? Math.min(U32_MAX, Math.max(0, Math.trunc(value))) : 0;
  fix({ what, was: value, now });
  return now;
}

const messagesFor = (targets: OscTarget[], address: string, args: SchedMsg['args']): SchedMsg[] =>
  targets.map((t) => ({ host: t.host, port: t.port, address, args }));

/**
 * The items of one clip. `ord` places it among items at the same frame. Values the back end
 * would refuse are replaced and reported through `fix`.
 */
export function natItemsFor(
  clip: Clip,
  cue: Cue,
  outs: readonly OscOut[],
  fpsValue: unknown,
  ord: number,
  fix: FixSink = () => {},
): ClipItems {
  const items: ClipItems = { clip: null, hold: null, ramp: null, follows: [] };
  const fps = scheduleFps(fpsValue);
  const frame = wholeFrames(clip.startFrame, 0, 'start frame', fix);
  const dur = wholeFrames(clip.durationFrames, 1, 'length', fix);
  const address = typeof cue.oscAddress === 'string' ? cue.oscAddress : '';
  const strict = isStartOnly(clip, cue);
  const followSecs = Number(clip.followSecs) > 0 ? finite(clip.followSecs, 0, 'follow length', fix) : 0;

  if (cue.mode === 'hold') {
    if ((cue.protocol || 'OSC') !== 'OSC' || !isSendableAddress(address)) return items;
    const targets = oscTargets(cue, outs);
    items.hold = {
      id: clip.id,
      frame,
      dur,
      down: messagesFor(targets, address, holdArgs(cue, clip, true, fix)),
      up: messagesFor(targets, address, holdArgs(cue, clip, false, fix)),
      strict,
      ord,
    };
    const connect = parseClipConnect(address);
    if (followOn(clip) && connect) {
      const mode = clipFollowMode(clip, address.trim().replace(/\/connect$/, ''));
      items.follows.push({
        id: clip.id,
        frame,
        dur,
        layer: u32(connect.layer, 'layer', fix),
        clip: u32(connect.clip, 'clip', fix),
        targets,
        fps,
        piano: true,
        secs: followSecs,
        exact: followSecs > 0 && mode !== 'random',
        mode,
        ord,
      });
    }
    return items;
  }

  const keyframes = Array.isArray(clip.keyframes) ? clip.keyframes : [];
  if (cue.mode === 'float' && keyframes.length > 0) {
    if (!isSendableAddress(address)) return items;
    const kf: Kf[] = keyframes
      .filter((k) => Number.isFinite(k?.t) && Number.isFinite(k?.v))
      .map((k) => ({ t: k.t, v: k.v }))
      .sort((a, b) => a.t - b.t);
    if (kf.length === 0) return items;
    const valueSpec = addressSpecCached(address)?.value ?? null;
    items.ramp = {
      id: clip.id,
      frame,
      dur,
      address,
      targets: oscTargets(cue, outs),
      int: valueSpec?.kind === 'int',
      norm: valueSpec !== null && valueSpec.norm !== false && valueSpec.kind !== 'int',
      min: Number.isFinite(valueSpec?.min) ? (valueSpec?.min as number) : 0,
      max: Number.isFinite(valueSpec?.max) ? (valueSpec?.max as number) : 1,
      curve: valueSpec?.curve ?? '',
      kf,
      strict: clip.startOnly === true,
      ord,
    };
    return items;
  }

  const resolved = cueMessages(cue, outs, clip.args, fix);
  let msgs: SchedMsg[] = [];
  if (!('skip' in resolved)) {
    msgs = messagesFor(resolved.targets, resolved.address, resolved.args);
    for (const extra of cueMore(cue, fix))
      for (const message of messagesFor(resolved.targets, extra.address, extra.args)) msgs.push(message);
  }
  items.clip = { id: clip.id, frame, dur, msgs, strict, ord };
  if ('skip' in resolved || !followOn(clip)) return items;

  const column = parseColumnConnect(address);
  const followClips: FollowClip[] = Array.isArray(clip.followClips) ? clip.followClips : [];
  if (column && followClips.length > 0) {
    const longest = largest(followClips.map((e) => finite(e.secs, 0, 'follow clip length', fix)));
    const span = Math.round(longest * fps);
    const window = Math.min(MAX_FRAMES, Math.max(dur, Number.isFinite(span) ? span : MAX_FRAMES));
    const group = column.group ?? 0;
    // Entries for the same layer keep apart by their place among that layer's entries, so an
    // unchanged show compiles to the same ids on every push.
    const seenIds = new Map<string, number>();
    for (const entry of followClips) {
      const layer = u32(Math.round(finite(entry.layer, 0, 'layer', fix)), 'layer', fix);
      const groupRelative = column.group !== undefined && entry.rel === true;
      const baseId = `${clip.id}#${groupRelative ? 'g' : ''}${layer}`;
      const repeat = (seenIds.get(baseId) ?? 0) + 1;
      seenIds.set(baseId, repeat);
      const secs = Number(entry.secs) > 0 ? finite(entry.secs, 0, 'follow clip length', fix) : 0;
      const mode = columnFollowMode(column.group !== undefined ? { ...entry, group } : entry, column.column);
      const follow: SchedFollow = {
        id: repeat === 1 ? baseId : `${baseId}.${repeat}`,
        src: clip.id,
        frame,
        dur: window,
        cueDur: dur,
        layer,
        clip: u32(column.column, 'column', fix),
        fps,
        secs,
        exact: secs > 0 && mode !== 'random',
        mode,
        base: groupRelative ? `/composition/groups/${group}/layers/${layer}/clips/${column.column}` : '',
        gate: column.group !== undefined && !entry.rel,
        group: u32(group, 'group', fix),
        targets: resolved.targets,
        ord,
      };
      items.follows.push(follow);
    }
    return items;
  }

  const connect = parseClipConnect(address);
  if (connect) {
    const mode = clipFollowMode(clip, address.trim().replace(/\/connect$/, ''));
    items.follows.push({
      id: clip.id,
      frame,
      dur,
      layer: u32(connect.layer, 'layer', fix),
      clip: u32(connect.clip, 'clip', fix),
      targets: resolved.targets,
      fps,
      secs: followSecs,
      exact: mode !== 'random' && (followSecs > 0 || (!clip.followAuto && dur > 2 * fps)),
      mode,
      ord,
    });
  }
  return items;
}

interface CacheEntry {
  cue: Cue;
  outs: readonly OscOut[];
  fps: number;
  ord: number;
  followPref: boolean;
  followModes: unknown;
  items: ClipItems;
}

/**
 * Compiled items per clip object with the inputs they were built from. Records are never
 * changed in place, so an unchanged clip keeps its item objects, and the diff recognises an
 * unchanged item by identity.
 */
export class ItemCache {
  private entries = new WeakMap<Clip, CacheEntry>();

  itemsFor(clip: Clip, cue: Cue, state: ScheduleSource, ord: number, report?: FixReport): ClipItems {
    const fps = scheduleFps(state.fps);
    const followPref = state.midiRec?.follow === true;
    const cached = this.entries.get(clip);
    if (
      cached &&
      cached.cue === cue &&
      cached.outs === state.resolumeInstances &&
      cached.fps === fps &&
      cached.ord === ord &&
      (!clip.follow || !clip.followAuto || cached.followPref === followPref) &&
      (!clip.follow || cached.followModes === state.followModes)
    ) {
      return cached.items;
    }
    const fixes: ValueFix[] = [];
    const items = natItemsFor(clip, cue, state.resolumeInstances, fps, ord, (f) => fixes.push(f));
    if (fixes.length > 0) report?.(cue, clip, fixes);
    this.entries.set(clip, {
      cue,
      outs: state.resolumeInstances,
      fps,
      ord,
      followPref,
      followModes: state.followModes,
      items,
    });
    return items;
  }
}

/** Lane order, plus AFTER_ORD for a clip that must follow another at the same frame. */
export function clipOrd(clip: Clip, trackIds: readonly string[]): number {
  const lane = trackIds.indexOf(clip.track);
  return (lane < 0 ? 0 : lane) + (clip.after ? AFTER_ORD : 0);
}

export interface BuildOptions {
  cache?: ItemCache;
  muted?: ReadonlySet<string>;
  report?: FixReport;
}

/** The whole schedule, without gen, seq and prefire (added when it is sent). */
export function buildNativeSchedule(state: ScheduleSource, options: BuildOptions = {}): Schedule {
  const cache = options.cache ?? new ItemCache();
  const muted = options.muted ?? new Set<string>();
  const folders: SchedFolder[] = state.folders.map((folder) => {
    const locked = new Set(folder.tracks.filter((t) => t.locked).map((t) => t.id));
    const trackIds = folder.tracks.map((t) => t.id);
    const sorted = clipsOfFolder(state.clips, folder.id)
      .filter((c) => !c.isMusic && !c.hidden && !locked.has(c.track) && !muted.has(c.id))
      .map((clip) => ({
        clip,
        frame: wholeFrames(clip.startFrame, 0, 'start frame'),
        ord: clipOrd(clip, trackIds),
      }))
      .sort(
        (a, b) =>
          a.frame - b.frame || a.ord - b.ord || (a.clip.id < b.clip.id ? -1 : a.clip.id > b.clip.id ? 1 : 0),
      );
    const out: SchedFolder = {
      id: folder.id,
      offset: scheduleOffset(folder.offsetFrames),
      clips: [],
      holds: [],
      ramps: [],
      follows: [],
    };
    for (const { clip, ord } of sorted) {
      const cue = clip.cueId ? state.cues[clip.cueId] : undefined;
      if (!cue || !cue.enabled) continue;
      const items = cache.itemsFor(clip, cue, state, ord, options.report);
      if (items.clip) out.clips.push(items.clip);
      if (items.hold) out.holds.push(items.hold);
      if (items.ramp) out.ramps.push(items.ramp);
      for (const follow of items.follows) out.follows.push(follow);
    }
    return out;
  });
  return { folders, ...scheduleMeta(state) };
}

/** A log line naming the cue whose values were replaced so that the schedule stays readable. */
export function fixLogText(cue: Cue, fixes: ValueFix[]): string {
  const parts = fixes.map((f) => `${f.what} ${String(f.was)} → ${f.now}`);
  return `Cue "${cue.name}" ${cue.oscAddress}: unusable value replaced (${parts.join(', ')})`;
}
