// What MIDI REC's recorders share in one session (take, replace pass, held presses, press
// records, own sends, the hooks through which the learn, knob and map recorders plug into the
// MIDI entry, the clock and the bridge), and the one helper every recorder writes the store
// through.
import type { Bridge } from '../bridge';
import { copyMap, entryOf } from '../model/maps';
import type { ClipId, ClipMap, CueId, CueMap, Folder, FolderId, MidiRec, MidiRecInfo } from '../model/types';
import { useStore } from '../store';
import type { Store } from '../store';
import { createStampMap, type RecClock, type TimerHandle } from './clock';
import type {
  BpmPadLookup,
  CompanionLearn,
  HeldPress,
  LogMark,
  PressRecord,
  RecEvent,
  ReplacePass,
  Take,
} from './types';

export interface OwnSend {
  a: string;
  until: number;
  press: boolean;
}

export interface DupEntry {
  sig: string;
  port: string;
  at: number;
}

/**
 * Page-memory state of one arming. Everything keyed by text from devices or the network (keys,
 * addresses, port names) lives in Maps, so a name like "__proto__" is just another entry.
 */
export interface RecState {
  take: Take | null;
  pass: ReplacePass | null;
  held: Map<string, HeldPress>;
  heldLen: Map<ClipId, number>;
  dup: DupEntry[];
  presses: PressRecord[];
  /** lower-case address -> own send. */
  own: Map<string, OwnSend>;
  /** address -> time consumed. */
  consumed: Map<string, number>;
  /** address -> press clip still waiting for its echo. */
  awaiting: Map<string, { clipId: ClipId; at: number }>;
  lastPressId: number;
  /** Page ms of the last rec-osc record and of the last connected report (set by the report side). */
  lastRecOscAt: number;
  lastStateAt: number;
  followerLogAt: number;
  /** Growth timer of held presses. */
  growTimer: TimerHandle | null;
}

function freshState(): RecState {
  return {
    take: null,
    pass: null,
    held: new Map(),
    heldLen: new Map(),
    dup: [],
    presses: [],
    own: new Map(),
    consumed: new Map(),
    awaiting: new Map(),
    lastPressId: 0,
    lastRecOscAt: Number.NEGATIVE_INFINITY,
    lastStateAt: Number.NEGATIVE_INFINITY,
    growTimer: null,
    followerLogAt: Number.NEGATIVE_INFINITY,
  };
}

/**
 * What the other recorders lend the MIDI entry and the press logic. Each registers its part at
 * start; a missing hook means that recorder is absent and the press goes on without it.
 */
export interface RecHooks {
  /** Clears the recorder's own state at arming and disarming. */
  resets: Set<() => void>;
  /** Runs before disarming: end knob gestures, record pending companions. */
  beforeDisarm: Set<() => void>;
  /** Runs after arming (reading Resolume's MIDI map). */
  afterArm: Set<() => void>;
  /** The "rec-osc" handler of the report side. */
  recOsc?: (record: unknown) => void;
  /** Keys found in Resolume's MIDI map: true when the map recorder took (or ignored) the event. */
  routeMapped?: (ev: RecEvent, key: string) => boolean;
  /** Knob recorder entry for a continuous value (value 0..1). */
  knobMove?: (ev: RecEvent, key: string, value: number) => void;
  knobRunning?: (key: string) => boolean;
  /** Starts a gesture from a press that turned out to be a knob. */
  knobFromPress?: (ev: RecEvent, key: string, value: number, frame: number, at: number) => void;
  /** Opens or joins the learn window for a press whose cue has no address. */
  openLearn?: (ev: RecEvent, key: string, press: PressRecord | null, clipId: ClipId, cueId: CueId) => void;
  /** Page time at which the learn window holding this clip closes, or null when none holds it. */
  learnUntil?: (clipId: ClipId) => number | null;
  /** Clip and cue ids the open learn window holds (kept from orphan removal, stopped-stack rule). */
  learnMembers?: () => { clips: ClipId[]; cues: CueId[] };
  /** Removes a press clip from the learn window (a press that turned out to be a knob). */
  learnForget?: (clipId: ClipId) => void;
  /** A chord-learned cue pressed again: opens the verification window. */
  verifyChord?: (ev: RecEvent, key: string, press: PressRecord | null, clipId: ClipId, cueId: CueId) => void;
  /** Parameter cues: reads the press value 450 ms after the press. */
  readParamPress?: (ev: RecEvent, key: string, clipId: ClipId, cueId: CueId, pressAt: number) => void;
  /** Turns pending triggers of other addresses from the last 300 ms into companions of the press. */
  adoptPendingCompanions?: (press: PressRecord) => void;
  /** A press consumed this address: pending triggers of it go. */
  consumePending?: (address: string) => void;
  /** Press record released: reschedule its open companions. */
  companionsReleased?: (press: PressRecord) => void;
  /** Parameter reports of an address in [from, to] (page ms). */
  paramEvents?: (address: string, from: number, to: number) => { value: number; at: number }[];
  /** Resolume's own MIDI map names an input matching this port (Resolume acts on the press itself). */
  resolumeActsOn?: (port: string) => boolean;
  /** Presses of the companion programs (their own pad tables); true when handled. */
  companion?: (ev: RecEvent, key: string) => boolean;
  /** Ports whose presses are never duplicates of another port's. */
  noDupPort?: (port: string) => boolean;
  /** Cues the companion programs' pads name: kept in the show while a pad can play them. */
  companionCues?: () => Iterable<CueId>;
  /** Latest connected report of a clip base since `since`. */
  lastState?: (base: string, since: number) => { v: number; at: number } | null;
  /** Whether a pending trigger matched this address already (the press echo was seen). */
  echoSeen?: (address: string, since: number) => boolean;
  /** The companion programs' own addresses and tempo sync, for the reporting side. */
  companionLearn?: CompanionLearn;
  /** Whether another pad-light pad than `key`'s sends this address (knob gestures). */
  padLightAddressOfOther?: (address: string, key: string) => boolean;
  /** Whether the pad-light pad of `key` sends an address of its own. */
  padSendsItself?: (key: string) => boolean;
  /** The BPM companion's pad of a key (REC clean-up). */
  bpmPadOf?: BpmPadLookup;
}

export function store(): Store {
  return useStore.getState();
}

export function recLog(mark: LogMark, text: string): void {
  try {
    store()._pushOscLog(mark, text);
  } catch (error) {
    console.error(error);
  }
}

export interface RecDraft {
  readonly state: Store;
  folders: Folder[];
  cues: CueMap;
  clips: ClipMap;
}

function sameMap<T>(a: Record<string, T>, b: Record<string, T>): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if (entryOf(b, k) !== a[k]) return false;
  return true;
}

function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/**
 * Runs one recording step on copies of folders, cues and clips. Steps replace records, never
 * edit them. A step returning undefined or null changes nothing; otherwise only the maps whose
 * contents changed are set, so unchanged maps keep their identity.
 */
export function recWrite<T>(step: (draft: RecDraft) => T | null | undefined): T | null {
  const state = store();
  const draft: RecDraft = {
    state,
    folders: [...state.folders],
    cues: copyMap(state.cues),
    clips: copyMap(state.clips),
  };
  const result = step(draft);
  if (result === undefined || result === null) return null;
  const patch: Partial<Store> = {};
  if (!sameMap(draft.clips, state.clips)) patch.clips = draft.clips;
  if (!sameMap(draft.cues, state.cues)) patch.cues = draft.cues;
  if (!sameList(draft.folders, state.folders)) {
    patch.folders = draft.folders;
    const active = draft.folders.find((f) => f.id === state.activeFolderId);
    if (active) patch.tracks = active.tracks;
  }
  if (Object.keys(patch).length > 0) useStore.setState({ ...patch, dirty: true });
  return result;
}

export function folderIn(draft: { folders: Folder[] }, id: FolderId | null | undefined): Folder | undefined {
  return id ? draft.folders.find((f) => f.id === id) : undefined;
}

/** Replaces one folder of the draft by id. */
export function putFolder(draft: RecDraft, folder: Folder): void {
  const i = draft.folders.findIndex((f) => f.id === folder.id);
  if (i >= 0) draft.folders[i] = folder;
}

/** The back-end commands and events MIDI REC uses; tests hand the session a recorder instead. */
export type RecBridge = Pick<
  Bridge,
  | 'recOscSet'
  | 'midiSetEnabled'
  | 'midiList'
  | 'schedPrefire'
  | 'schedForget'
  | 'resolumeMidiMap'
  | 'onMidiIn'
  | 'onRecOsc'
>;

/** Writes the store's midiRecInfo group when something in the patch differs. */
export function setRecInfo(patch: Partial<MidiRecInfo>): void {
  const info = store().midiRecInfo;
  const changed = (Object.keys(patch) as (keyof MidiRecInfo)[]).some((k) => info[k] !== patch[k]);
  if (changed) useStore.setState({ midiRecInfo: { ...info, ...patch } });
}

export function setRecGroup(patch: Partial<MidiRec>): void {
  useStore.setState({ midiRec: { ...store().midiRec, ...patch } });
}

export interface RecCoreDeps {
  bridge: RecBridge;
  clock: RecClock;
}

/** The state, clock and bridge one MIDI REC session's recorders share. */
export function createRecCore(deps: RecCoreDeps) {
  const rec: RecState = freshState();
  const recHooks: RecHooks = { resets: new Set(), beforeDisarm: new Set(), afterArm: new Set() };
  const { mapBackendMs, resetBackendOffset } = createStampMap(deps.clock);

  function recClock(): RecClock {
    return deps.clock;
  }

  function recNow(): number {
    return deps.clock.now();
  }

  function recBridge(): RecBridge {
    return deps.bridge;
  }

  /** Clears what arming and disarming clear (press ids and the follower log limit survive). */
  function clearRecState(): void {
    recClock().clearInterval(rec.growTimer);
    const keep = {
      lastPressId: rec.lastPressId,
      followerLogAt: rec.followerLogAt,
      lastRecOscAt: rec.lastRecOscAt,
      lastStateAt: rec.lastStateAt,
    };
    Object.assign(rec, freshState(), keep);
    for (const reset of recHooks.resets) reset();
  }

  /** Remembers an address as the program's own send (lower case, one per address, 300 at most). */
  function rememberOwnSend(address: string, ms: number, press = false, now = recNow()): void {
    const a = address.toLowerCase();
    if (!a) return;
    const prev = rec.own.get(a);
    rec.own.delete(a);
    rec.own.set(a, { a, until: Math.max(now + ms, prev?.until ?? 0), press: press || (prev?.press ?? false) });
    if (rec.own.size > 300) {
      const drop = rec.own.size - 200;
      let i = 0;
      for (const key of rec.own.keys()) {
        if (i++ >= drop) break;
        rec.own.delete(key);
      }
    }
  }

  function consumeAddress(address: string, now = recNow()): void {
    rec.consumed.set(address.toLowerCase(), now);
    for (const [a, at] of rec.consumed) if (now - at > 600) rec.consumed.delete(a);
  }

  /** Fire-and-forget: a failing command (or one that throws before its promise) is dropped. */
  function tell(send: (to: RecBridge) => unknown): Promise<void> {
    try {
      return Promise.resolve(send(deps.bridge)).then(
        () => undefined,
        () => undefined,
      );
    } catch {
      return Promise.resolve();
    }
  }

  return {
    rec,
    recHooks,
    recClock,
    recNow,
    recBridge,
    tell,
    clearRecState,
    rememberOwnSend,
    consumeAddress,
    mapBackendMs,
    resetBackendOffset,
  };
}

export type RecCore = ReturnType<typeof createRecCore>;
