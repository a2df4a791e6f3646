
// One-shot questions to Resolume over OSC: a query is the address with the single argument "?",
// and Resolume answers on the same address to its OSC output, which reaches the page as
// "osc-in". Used to learn clip lengths and play modes for clips that follow the video.
//
// Every cache is keyed by OSC address text that comes from the show or the network, so they
// are Maps: an address such as "__proto__" or "constructor" is then an ordinary key.
import type { OscInMessage } from './oscInput';
import { bridge as pageBridge, type Bridge } from '../bridge';
import type { OscTarget } from '../firing/messages';
import { isFollowMode } from '../model/cleaners';
import { entryOf, hasKey } from '../model/maps';
import { parseClipConnect, parseColumnConnect } from '../model/helpers';
import type { Clip, Cue, FollowClip, FollowMode, OscArg, StoreData } from '../model/types';
import { useStore } from '../store/useStore';

export type { OscTarget };

/** An "osc-in" message answering a query. */
export type OscReply = OscInMessage;

const QUERY_TIMEOUT_MS = 1500;
/** The one argument of a query, in the back end's argument form. */
const QUESTION: OscArg[] = [{ type: 'string', value: '?' }];
/** The question goes out a little after the waiter is in place, once forwarding is on. */
const QUERY_SEND_DELAY_MS = 60;
/** A normalised duration of 1 stands for one week. */
const NORMALISED_DURATION_SECONDS = 604_800;
const MIN_CLIP_SECONDS = 0.1;
const MAX_CLIP_SECONDS = 86_400;
const COMPOSITION_LAYERS = 48;
const GROUP_LAYERS = 16;
const MISSING_RUN_INTERVAL_MS = 20_000;
const MODES_AFTER_NEW_SHOW_MS = 1500;

interface Waiter {
  address: string;
  settle: (reply: OscReply | null) => void;
}

const store = () => useStore.getState();

function firstNumber(reply: OscReply | null): number | null {
  const arg = reply?.args[0];
  if (typeof arg !== 'number' && typeof arg !== 'string') return null;
  if (typeof arg === 'string' && arg.trim() === '') return null;
  const value = Number(arg);
  return Number.isFinite(value) ? value : null;
}

/** A duration reply in seconds (a value up to 1 is Resolume's normalised form), or null. */
export function durationSeconds(reply: OscReply | null): number | null {
  const value = firstNumber(reply);
  if (value === null || value <= 0) return null;
  const seconds = Math.round((value <= 1 ? value * NORMALISED_DURATION_SECONDS : value) * 1000) / 1000;
  return seconds >= MIN_CLIP_SECONDS && seconds <= MAX_CLIP_SECONDS ? seconds : null;
}

const clipBase = (layer: number, clip: number): string => `/composition/layers/${layer}/clips/${clip}`;

const MODE_WORDS: ReadonlyArray<[string, FollowMode]> = [
  ['bounce', 'bounce'],
  ['random', 'random'],
  ['hold', 'hold'],
  ['once', 'once'],
  ['clear', 'once'],
  ['loop', 'loop'],
];
const MODE_NUMBERS: ReadonlyMap<number, FollowMode> = new Map([
  [0, 'loop'],
  [1, 'bounce'],
  [2, 'random'],
  [3, 'once'],
  [4, 'hold'],
  [5, 'once'],
  [6, 'once'],
]);
const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/i;

/** Resolume's play mode from its name, its index, or its index as a 0..1 parameter (quarters). */
export function playmodeOf(value: unknown): FollowMode | null {
  let number: number;
  if (typeof value === 'string') {
    const text = value.trim().toLowerCase();
    for (const [word, mode] of MODE_WORDS) if (text.includes(word)) return mode;
    if (!PLAIN_NUMBER.test(text)) return null;
    number = Number(text);
  } else if (typeof value === 'number') {
    number = value;
  } else {
    return null;
  }
  if (!Number.isFinite(number) || number < 0) return null;
  let index: number;
  if (Math.abs(number - Math.round(number)) <= 1e-6) index = Math.round(number);
  else if (number < 1 && Math.abs(number * 4 - Math.round(number * 4)) <= 0.01) index = Math.round(number * 4);
  else return null;
  return MODE_NUMBERS.get(index) ?? null;
}

// ------------------------------------------------------------------ follow filling
type FollowState = Pick<StoreData, 'clips' | 'cues'>;

interface FollowPair {
  clip: Clip;
  cue: Cue;
  address: string;
}

function followPair(state: FollowState, clip: Clip | undefined): FollowPair | null {
  if (!clip || clip.isMusic || !clip.follow) return null;
  const cue = entryOf(state.cues, clip.cueId);
  if (!cue) return null;
  return { clip, cue, address: String(cue.oscAddress ?? '').trim() };
}

const hasFollowClips = (clip: Clip): boolean => (clip.followClips?.length ?? 0) > 0;
const hasFollowSecs = (clip: Clip): boolean => typeof clip.followSecs === 'number' && clip.followSecs > 0;

function allFollowPairs(state: FollowState): FollowPair[] {
  return Object.keys(state.clips)
    .map((id) => followPair(state, entryOf(state.clips, id)))
    .filter((pair): pair is FollowPair => pair !== null);
}

/** Follow clips still waiting for what Resolume holds: a column without its clips, a clip without its length. */
export function followMissing(state: FollowState): string[] {
  return allFollowPairs(state)
    .filter(({ clip, address }) =>
      parseColumnConnect(address) ? !hasFollowClips(clip) : parseClipConnect(address) ? !hasFollowSecs(clip) : false,
    )
    .map(({ clip }) => clip.id);
}

function listedPairs(clipIds: readonly string[]): FollowPair[] {
  const state = store();
  return clipIds
    .map((id) => followPair(state, entryOf(state.clips, id)))
    .filter((pair): pair is FollowPair => pair !== null);
}

/** One entry per address, in first-seen order. */
function byAddress(pairs: readonly FollowPair[]): Map<string, Cue> {
  const addresses = new Map<string, Cue>();
  for (const { cue, address } of pairs) if (!addresses.has(address)) addresses.set(address, cue);
  return addresses;
}

export interface OscWaitDeps {
  bridge: Pick<Bridge, 'oscSend'>;
}

/**
 * The queries of one page with their waiters and caches, and the follow filling built on them.
 * Made once per page; a test makes its own.
 */
export function createOscWait(deps: OscWaitDeps) {
  const { bridge } = deps;

  const waiters = new Set<Waiter>();

  /** "<clip base>/connect" -> seconds. */
  const clipSecondsCache = new Map<string, number>();

  /** Clip base -> play mode. */
  const modeCache = new Map<string, FollowMode>();

  /** Column connect address -> what its layers hold. */
  const columnCache = new Map<string, FollowClip[]>();

  /** One clip-length request per address. */
  const secondsInFlight = new Map<string, Promise<number | null>>();

  /** Asks host:port for the value at address; the first answer on exactly that address, or null. */
  function queryOsc(
    host: string,
    port: number,
    address: string,
    timeoutMs: number = QUERY_TIMEOUT_MS,
  ): Promise<OscReply | null> {
    store()._changeOscQuerying(1);
    return new Promise((resolve) => {
      let settled = false;
      const waiter: Waiter = {
        address,
        settle: (reply) => {
          if (settled) return;
          settled = true;
          clearTimeout(timer);
          clearTimeout(sendTimer);
          waiters.delete(waiter);
          store()._changeOscQuerying(-1);
          resolve(reply);
        },
      };
      const timer = setTimeout(() => waiter.settle(null), timeoutMs);
      const sendTimer = setTimeout(() => {
        bridge.oscSend(host, port, address, QUESTION).catch(() => undefined);
      }, QUERY_SEND_DELAY_MS);
      waiters.add(waiter);
    });
  }

  /** Hands one received message to every query waiting for its address. */
  function feedOscWaiters(message: OscReply): void {
    for (const waiter of [...waiters]) {
      if (waiter.address === message.address) waiter.settle(message);
    }
  }

  /** The clip's duration, from the first target giving a believable one. */
  async function resolumeSecondsAt(targets: readonly OscTarget[], base: string): Promise<number | null> {
    for (const target of targets) {
      const reply = await queryOsc(target.host, target.port, `${base}/transport/position/behaviour/duration`);
      const seconds = durationSeconds(reply);
      if (seconds !== null) return seconds;
    }
    return null;
  }

  function resolumeClipSeconds(
    targets: readonly OscTarget[],
    layer: number,
    clip: number,
  ): Promise<number | null> {
    return resolumeSecondsAt(targets, clipBase(layer, clip));
  }

  async function resolumeModeAt(targets: readonly OscTarget[], base: string): Promise<FollowMode | null> {
    for (const target of targets) {
      const reply = await queryOsc(target.host, target.port, `${base}/transport/position/behaviour/playmode`);
      const mode = playmodeOf(reply?.args[0]);
      if (mode) return mode;
    }
    return null;
  }

  async function cachedModeAt(targets: readonly OscTarget[], base: string): Promise<FollowMode | null> {
    const cached = modeCache.get(base);
    if (cached) return cached;
    const mode = await resolumeModeAt(targets, base);
    if (mode) modeCache.set(base, mode);
    return mode;
  }

  /** The clip's seconds from the cache, else one shared request per connect address. */
  function clipSecondsOnce(
    targets: readonly OscTarget[],
    connect: string,
    layer: number,
    clip: number,
  ): Promise<number | null> {
    const cached = clipSecondsCache.get(connect);
    if (cached !== undefined) return Promise.resolve(cached);
    const running = secondsInFlight.get(connect);
    if (running) return running;
    const request = resolumeClipSeconds(targets, layer, clip)
      .then((seconds) => {
        if (seconds !== null) clipSecondsCache.set(connect, seconds);
        return seconds;
      })
      .finally(() => secondsInFlight.delete(connect));
    secondsInFlight.set(connect, request);
    return request;
  }

  async function resolumeClipInfo(
    targets: readonly OscTarget[],
    layer: number,
    clip: number,
  ): Promise<{ secs: number | null; mode: FollowMode | null }> {
    const base = clipBase(layer, clip);
    const secs = await clipSecondsOnce(targets, `${base}/connect`, layer, clip);
    if (secs === null) return { secs: null, mode: null };
    return { secs, mode: await cachedModeAt(targets, base) };
  }

  /** What each layer holds in one column: of the group's layers when any answer, else the composition's. */
  async function resolumeColumnClips(
    targets: readonly OscTarget[],
    column: number,
    group?: number,
  ): Promise<FollowClip[]> {
    const ask = async (base: string, layer: number, rel: boolean): Promise<FollowClip | null> => {
      const secs = await resolumeSecondsAt(targets, base);
      if (secs === null) return null;
      const mode = await cachedModeAt(targets, base);
      const entry: FollowClip = { layer, secs };
      if (rel) entry.rel = true;
      if (mode) entry.mode = mode;
      return entry;
    };
    const layers = (count: number) => Array.from({ length: count }, (_, i) => i + 1);
    const [composition, grouped] = await Promise.all([
      Promise.all(layers(COMPOSITION_LAYERS).map((i) => ask(`/composition/layers/${i}/clips/${column}`, i, false))),
      group === undefined
        ? Promise.resolve([])
        : Promise.all(
            layers(GROUP_LAYERS).map((i) => ask(`/composition/groups/${group}/layers/${i}/clips/${column}`, i, true)),
          ),
    ]);
    const found = (list: Array<FollowClip | null>) => list.filter((entry): entry is FollowClip => entry !== null);
    const inGroup = found(grouped);
    return inGroup.length > 0 ? inGroup : found(composition);
  }

  function cachedClipSecs(address: string): number | null {
    return clipSecondsCache.get(String(address).trim()) ?? null;
  }

  async function fillColumns(clipIds: readonly string[], force: boolean): Promise<void> {
    const wanted = listedPairs(clipIds).filter(
      ({ clip, address }) => parseColumnConnect(address) !== null && (force || !hasFollowClips(clip)),
    );
    for (const [address, cue] of byAddress(wanted)) {
      let clips = force ? undefined : columnCache.get(address);
      if (!clips) {
        const column = parseColumnConnect(address);
        if (!column) continue;
        clips = await resolumeColumnClips(store()._oscTargets(cue), column.column, column.group);
        if (clips.length > 0) columnCache.set(address, clips);
      }
      if (clips.length === 0) continue;
      for (const pair of allFollowPairs(store())) {
        if (pair.address !== address || (!force && hasFollowClips(pair.clip))) continue;
        store().updateClip(pair.clip.id, { followClips: clips.map((entry) => ({ ...entry })) });
      }
    }
  }

  async function fillClipLengths(clipIds: readonly string[]): Promise<void> {
    const wanted = listedPairs(clipIds).filter(
      ({ clip, address }) => !hasFollowSecs(clip) && parseClipConnect(address) !== null,
    );
    await Promise.all(
      [...byAddress(wanted)].map(async ([address, cue]) => {
        const connect = parseClipConnect(address);
        if (!connect) return;
        const targets = store()._oscTargets(cue);
        const secs = await clipSecondsOnce(targets, address, connect.layer, connect.clip);
        if (secs === null) return;
        const mode = await cachedModeAt(targets, clipBase(connect.layer, connect.clip));
        for (const pair of allFollowPairs(store())) {
          if (pair.address !== address || hasFollowSecs(pair.clip)) continue;
          store().setClipFollowSecs(pair.clip.id, secs, mode ?? undefined);
        }
      }),
    );
  }

  /** Fills the listed follow clips from Resolume: column contents, clip lengths, then play modes. */
  async function autoFollowSecs(clipIds: readonly string[], force = false): Promise<void> {
    await fillColumns(clipIds, force);
    await fillClipLengths(clipIds);
    await autoFollowModes(clipIds);
  }

  /**
   * SMPTE Input on or off for these clips, from the inspector's switch or the clip's menu alike:
   * switched on, Resolume is asked for the clips' lengths and play modes.
   */
  function switchClipsFollow(clipIds: readonly string[], on: boolean): Promise<void> {
    store().setClipsFollow([...clipIds], on);
    return on ? autoFollowSecs(clipIds, false).catch(() => undefined) : Promise.resolve();
  }

  let modesRunning = false;

  /** Learns the play modes the given follow clips (else all) still lack into the store's followModes. */
  async function autoFollowModes(clipIds?: readonly string[]): Promise<void> {
    if (!clipIds) {
      if (modesRunning) return;
      modesRunning = true;
    }
    try {
      const state = store();
      const pairs = clipIds ? listedPairs(clipIds) : allFollowPairs(state);
      const wanted = new Map<string, Cue>();
      const want = (base: string, cue: Cue): void => {
        if (!hasKey(state.followModes, base) && !wanted.has(base)) wanted.set(base, cue);
      };
      for (const { clip, cue, address } of pairs) {
        const connect = parseClipConnect(address);
        if (connect) {
          if (hasFollowSecs(clip) && !isFollowMode(clip.followMode)) want(clipBase(connect.layer, connect.clip), cue);
          continue;
        }
        const column = parseColumnConnect(address);
        if (!column) continue;
        for (const entry of clip.followClips ?? []) {
          if (isFollowMode(entry.mode)) continue;
          want(
            entry.rel
              ? `/composition/groups/${column.group ?? ''}/layers/${entry.layer}/clips/${column.column}`
              : clipBase(entry.layer, column.column),
            cue,
          );
        }
      }
      if (wanted.size === 0) return;
      const found = await Promise.all(
        [...wanted].map(async ([base, cue]): Promise<[string, FollowMode | null]> => [
          base,
          await cachedModeAt(store()._oscTargets(cue), base),
        ]),
      );
      store().mergeFollowModes(found);
    } finally {
      if (!clipIds) modesRunning = false;
    }
  }

  let missingRun: Promise<number> | null = null;

  let lastMissingRunAt = -Infinity;

  /** Fills every follow clip still missing its Resolume data; the number filled. */
  function autoFollowMissing(force = false, now: () => number = () => performance.now()): Promise<number> {
    if (missingRun) return missingRun;
    if (!force && now() - lastMissingRunAt < MISSING_RUN_INTERVAL_MS) return Promise.resolve(0);
    const missing = followMissing(store());
    if (missing.length === 0) return Promise.resolve(0);
    lastMissingRunAt = now();
    const run = (async () => {
      try {
        await autoFollowSecs(missing, false);
        const still = new Set(followMissing(store()));
        return missing.filter((id) => !still.has(id)).length;
      } catch {
        return 0;
      } finally {
        missingRun = null;
      }
    })();
    missingRun = run;
    return run;
  }

  /**
   * A new or loaded show starts with no learned modes: the mode cache goes too, and a moment
   * later, once the show is in place, its follow clips are filled again.
   */
  function watchNewShows(): () => void {
    let modes = store().followModes;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const unsubscribe = useStore.subscribe((state) => {
      if (state.followModes === modes) return;
      modes = state.followModes;
      if (Object.keys(modes).length > 0) return;
      modeCache.clear();
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (allFollowPairs(store()).length === 0) return;
        void autoFollowModes();
        void autoFollowMissing(true);
      }, MODES_AFTER_NEW_SHOW_MS);
    });
    return () => {
      unsubscribe();
      if (timer !== null) clearTimeout(timer);
    };
  }

  /** Settles every waiter and forgets every cache. */
  function dispose(): void {
    for (const waiter of [...waiters]) waiter.settle(null);
    clipSecondsCache.clear();
    modeCache.clear();
    columnCache.clear();
    secondsInFlight.clear();
    modesRunning = false;
    missingRun = null;
    lastMissingRunAt = -Infinity;
  }

  return {
    queryOsc,
    feedOscWaiters,
    resolumeSecondsAt,
    resolumeClipSeconds,
    resolumeModeAt,
    resolumeClipInfo,
    resolumeColumnClips,
    cachedClipSecs,
    autoFollowSecs,
    switchClipsFollow,
    autoFollowModes,
    autoFollowMissing,
    watchNewShows,
    dispose,
  };
}

export type OscWait = ReturnType<typeof createOscWait>;

/** The page's queries (Test and Find, follow filling, MIDI REC's clip lengths). */
export const oscWait: OscWait = createOscWait({ bridge: pageBridge });
