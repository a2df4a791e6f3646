// MIDI REC: arming and preferences, the MIDI entry and the recorded-clip summary. Presses,
// releases and clips are in core-press / core-record; learning, knobs and Resolume's MIDI map
// plug in through the session's hooks.
import { folderPlayhead, isRecCue, MIDI_REC_PREFS_KEY } from '../model/helpers';
import { dropOrphanRecCues, setKeptCueProvider } from '../model/live';
import { entryOf } from '../model/maps';
import { say } from '../model/texts';
import type { Clip, Cue, MidiRecPrefs, OscArg, StoreData } from '../model/types';
import { useStore } from '../store';
import { bridge as pageBridge } from '../bridge';
import { pageClock, type RecClock, type TimerHandle } from './clock';
import { createPress, fireRecCue, HOLD_MS } from './core-press';
import { createRecord, targetFolder } from './core-record';
import { createReplace, PASS_TICK_MS } from './core-replace';
import {
  createRecCore,
  recLog,
  recWrite,
  setRecGroup,
  setRecInfo,
  store,
  type RecBridge,
} from './core-state';
import { cleanDupes, findDupes, findOrphans, findWrongBpm } from './clean';
import { corr, mappedPts, pickParam, scoreParams } from './knob';
import { createKnobRun } from './knobRun';
import { registerKnobs } from './knobInstall';
import { midiKeyLabel, outFor, padColor, paramLabel, recColor, REC_COLORS, slotOf } from './labels';
import { answers, createLearn, pickTrigger, trigScore } from './learn';
import { createLearnStore } from './learn-store';
import { createMapRecording } from './mapRecord';
import { createResolumeMap, mapSpec } from './resolumeMap';
import type { BpmPadLookup, ClipRec, MidiInEvent, MidiKind, RecEvent } from './types';

export { HOLD_MS, fireRecCue };

const KINDS: readonly MidiKind[] = ['on', 'off', 'cc', 'pc', 'pb'];
export const PORT_POLL_MS = 2000;
export const FOLLOWER_LOG_MS = 4000;
/** Same signature from another port within this many ms is one message seen twice. */
export const DUP_PORTS_MS = 30;
/** Notes and program changes repeated on one port within this many ms are a bounce. */
export const DUP_SAME_PORT_MS = 8;

/** The key of a MIDI message: "n:<ch>:<num>", "cc:…", "pc:…", "pb:<ch>:0". */
export function midiKey(ev: Pick<MidiInEvent, 'kind' | 'ch' | 'num'>): string {
  const kind = ev.kind === 'on' || ev.kind === 'off' ? 'n' : ev.kind;
  return `${kind}:${ev.ch}:${ev.kind === 'pb' ? 0 : ev.num}`;
}

function num(value: unknown, fallback = 0): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** A "midi-in" payload read safely; null when it is not a MIDI message. */
export function readMidiIn(raw: unknown): MidiInEvent | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const kind = KINDS.find((k) => k === r.kind);
  if (!kind) return null;
  const ch = Math.round(num(r.ch, 1));
  if (ch < 1 || ch > 16) return null;
  return {
    kind,
    ch,
    num: Math.round(num(r.num)),
    val: Math.round(num(r.val)),
    ...(typeof r.fine === 'number' ? { fine: r.fine } : {}),
    port: typeof r.port === 'string' ? r.port : '',
    frame: num(r.frame),
    pos: num(r.pos),
    ...(typeof r.t_ms === 'number' ? { t_ms: r.t_ms } : {}),
    folder: typeof r.folder === 'string' && r.folder ? r.folder : null,
    running: r.running === true,
    ...(typeof r.src === 'string' ? { src: r.src } : {}),
    ...(typeof r.link === 'string' ? { link: r.link } : {}),
    ...(r.pad !== undefined ? { pad: r.pad } : {}),
  };
}

/** This machine follows a backup leader: recording belongs on the leader. */
export function followsMain(state: { backupConfig: unknown; backupStatus: unknown } = store()): boolean {
  const c = state.backupConfig as Record<string, unknown> | null;
  const s = state.backupStatus as Record<string, unknown> | null;
  return !!c && c.enabled === true && c.follow === true && !!s && !!s.source;
}

function leaderName(): string {
  const s = store().backupStatus as { source?: { name?: unknown } } | null;
  const name = s?.source?.name;
  return typeof name === 'string' && name ? name : '?';
}

function logFollower(): void {
  recLog('!', say('midirec.logFollower', { name: leaderName() }));
}

export function savePrefs(p: MidiRecPrefs, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  const stored = {
    midi: p.midi,
    osc: p.osc,
    fire: p.fire,
    shown: p.shown,
    pad: p.pad,
    follow: p.follow === true,
    fv: 2,
    replace: p.replace !== false,
  };
  try {
    storage?.setItem(MIDI_REC_PREFS_KEY, JSON.stringify(stored));
  } catch {
    // storage full or blocked: the preferences live on in the store for this page life
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function prefsOf(): MidiRecPrefs {
  const { armed: _armed, ...prefs } = store().midiRec;
  return prefs;
}

export interface RecSend {
  at: 'start' | 'end' | 'curve';
  address: string;
  args: OscArg[];
  to?: number;
  n?: number;
}

export interface RecOscInfo {
  send: RecSend[];
  rule: string | null;
  by: string | null;
  press: ClipRec['press'] | null;
  release: ClipRec['release'] | null;
  float: ClipRec['float'] | null;
  missing: boolean;
  learn: Cue['midiLearn'] | null;
  held: number | null;
}

/** What the inspector shows for a recorded clip: what playback sends and how it was learned. */
export function recOscInfo(cue: Cue, clip: Clip | null | undefined): RecOscInfo {
  const state = store();
  const r: ClipRec = clip && clip.rec && typeof clip.rec === 'object' ? (clip.rec as ClipRec) : {};
  const address = cue.oscAddress;
  const out = (args: OscArg[]): OscArg[] => state._argsOut(address, args);
  const send: RecSend[] = [];
  if (address) {
    if (cue.mode === 'hold') {
      const down: OscArg[] = cue.args.length ? cue.args : [{ type: 'int', value: 1 }];
      send.push({ at: 'start', address, args: out(clip?.args ?? down) });
      send.push({ at: 'end', address, args: out(clip?.upArgs ?? cue.upArgs ?? [{ type: 'int', value: 0 }]) });
    } else if (cue.mode === 'float') {
      const kfs = clip?.keyframes ?? [];
      send.push({
        at: 'curve',
        address,
        args: kfs.length ? out([{ type: 'float', value: kfs[0].v }]) : out(cue.args),
        ...(kfs.length ? { to: kfs[kfs.length - 1].v } : {}),
        n: kfs.length,
      });
    } else {
      const res = state._cueMessages(cue, clip?.args?.length ? clip.args : undefined);
      if ('skip' in res) send.push({ at: 'start', address, args: out(clip?.args?.length ? clip.args : cue.args) });
      else send.push({ at: 'start', address: res.address, args: out(res.args) });
    }
  }
  const fromResolume = !!(r.float as { fromResolume?: unknown } | undefined)?.fromResolume;
  const rule = r.rule ?? (cue.mode === 'float' ? (fromResolume ? 'float' : 'floatKnob') : null);
  return {
    send,
    rule,
    by: r.by ?? null,
    press: r.press ?? null,
    release: r.release ?? null,
    float: r.float ?? null,
    missing: !address || !!r.missing,
    learn: cue.midiLearn ?? null,
    held: typeof r.held === 'number' ? r.held : null,
  };
}

/** One undo step, then the cue no longer answers to its key. */
export function clearMidiKey(cueId: string): void {
  const cue = entryOf(store().cues, cueId);
  if (!cue || cue.midiKey === undefined) return;
  store().pushHistory();
  recWrite((d) => {
    const c = entryOf(d.cues, cueId);
    if (!c) return null;
    const { midiKey: _gone, ...rest } = c;
    d.cues[cueId] = rest as Cue;
    return true;
  });
}

function guarded<T>(handler: ((payload: T) => void) | undefined): (payload: T) => void {
  return (payload) => {
    try {
      handler?.(payload);
    } catch (error) {
      console.error(error);
    }
  };
}

export interface MidiRecDeps {
  bridge: RecBridge;
  /** The time source of every timer; the page's by default. */
  clock?: RecClock;
}

/**
 * One MIDI REC session: the recorders' shared state, the press, learn, knob and map recorders
 * plugged together, the MIDI entry and arming. The page makes one and starts it at boot; a test
 * makes a fresh one on its own bridge and clock.
 */
export function createMidiRec(deps: MidiRecDeps) {
  const core = createRecCore({ bridge: deps.bridge, clock: deps.clock ?? pageClock });
  const replace = createReplace(core);
  const record = createRecord(core, replace);
  const press = createPress(core, record);
  const learn = createLearn(core);
  const knobs = createKnobRun(core);
  const map = createResolumeMap(core);
  const learnStore = createLearnStore(core, { record, knobs, learn, map });
  const mapRecording = createMapRecording(core, { press, record, learn, map });
  const { rec, recHooks, recClock, recNow, recBridge, tell, clearRecState, mapBackendMs } = core;
  const { endPass, replaceTick, startPass } = replace;
  const { pressKey, releasePress } = press;

  /** Where the companion link's pad table answers from once it is wired (no pad before that). */
  const bpmPadOf: BpmPadLookup = (key) => recHooks.bpmPadOf?.(key) ?? null;

  /** True when this message repeats one just seen (another port within 30 ms, a bounce within 8 ms). */
  function isDuplicateMidi(ev: MidiInEvent, at: number): boolean {
    const sig = `${ev.kind}:${ev.ch}:${ev.num}:${ev.val}`;
    const bounce = ev.kind === 'on' || ev.kind === 'off' || ev.kind === 'pc';
    const dup = rec.dup.some((d) => {
      if (d.sig !== sig) return false;
      if (d.port !== ev.port) return at - d.at <= DUP_PORTS_MS;
      return bounce && at - d.at <= DUP_SAME_PORT_MS;
    });
    rec.dup.push({ sig, port: ev.port, at });
    rec.dup = rec.dup.filter((d) => at - d.at <= DUP_PORTS_MS);
    if (rec.dup.length > 64) rec.dup = rec.dup.slice(-32);
    return dup;
  }

  function setRecPrefs(patch: Partial<MidiRecPrefs>): void {
    const before = store().midiRec;
    setRecGroup(patch);
    savePrefs(prefsOf());
    syncRecInputs();
    if ('follow' in patch && patch.follow !== before.follow) store()._pushNative();
  }

  let portTimer: TimerHandle | null = null;
  let portPolling = false;

  async function pollPorts(): Promise<void> {
    if (portPolling) return;
    portPolling = true;
    try {
      const reply = (await recBridge().midiList()) as { ports?: unknown; open?: unknown } | null;
      const list = (v: unknown): string[] =>
        Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
      const ports = list(reply?.ports);
      const open = list(reply?.open);
      const info = store().midiRecInfo;
      const same = (a: string[], b: string[]): boolean => a.length === b.length && a.every((x, i) => x === b[i]);
      if (!same(ports, info.ports) || !same(open, info.open)) setRecInfo({ ports, open });
    } catch {
      // a failed poll leaves the last lists; the next round asks again
    } finally {
      portPolling = false;
    }
  }

  function syncRecInputs(): void {
    const { armed, midi, osc } = store().midiRec;
    void tell((b) => b.midiSetEnabled(armed && midi));
    void tell((b) => b.recOscSet(armed && (osc || midi)));
    const clock = recClock();
    if (armed) {
      void pollPorts();
      if (portTimer === null) portTimer = clock.setInterval(() => void pollPorts(), PORT_POLL_MS);
    } else {
      clock.clearInterval(portTimer);
      portTimer = null;
    }
  }

  let tickTimer: TimerHandle | null = null;

  function setRecArmed(on: boolean): void {
    const state = store();
    if (state.midiRec.armed === on) return;
    if (on && followsMain(state)) {
      logFollower();
      return;
    }
    const clock = recClock();
    if (!on) {
      for (const end of recHooks.beforeDisarm) end();
      const take = rec.take;
      if (take) recLog('●', say('midirec.logDone', { n: take.count }));
      endPass();
      clock.clearInterval(tickTimer);
      tickTimer = null;
      if (take) recWrite((d) => (dropOrphanRecCues(d, take.cues) > 0 ? true : null));
    }
    clearRecState();
    setRecGroup({ armed: on, shown: true });
    setRecInfo(on ? { count: 0, last: '' } : { last: '' });
    if (on) {
      startPass();
      tickTimer = clock.setInterval(replaceTick, PASS_TICK_MS);
      recLog('●', say('midirec.logArmed'));
    }
    savePrefs(prefsOf());
    syncRecInputs();
    if (on) for (const after of recHooks.afterArm) after();
  }

  /** The "midi-in" handler. */
  function recMidi(raw: unknown): void {
    const state = store();
    if (!state.midiRec.armed || !state.midiRec.midi) return;
    const now = recNow();
    if (followsMain(state)) {
      if (now - rec.followerLogAt >= FOLLOWER_LOG_MS) {
        rec.followerLogAt = now;
        logFollower();
      }
      return;
    }
    const m = readMidiIn(raw);
    if (!m) return;
    const at = mapBackendMs(m.t_ms, now);
    if (!recHooks.noDupPort?.(m.port) && isDuplicateMidi(m, at)) return;
    let folder = m.folder ?? null;
    let frame = m.frame ?? 0;
    let stopped = false;
    if (!m.running) {
      stopped = true;
      folder = state.activeFolderId || null;
      frame = folder ? Math.round(folderPlayhead(state, folder)) : 0;
    } else {
      // The internal clock names no folder: the press belongs to the folder being played, and
      // its let-go and knob moves must name the same one to be matched with it.
      folder = targetFolder(state.folders, { folder })?.id ?? null;
    }
    rec.lastPressId = Math.max(rec.lastPressId + 1, recClock().wall());
    const ev: RecEvent = {
      kind: m.kind,
      ch: m.ch,
      num: m.num,
      val: m.val,
      ...(m.fine !== undefined ? { fine: m.fine } : {}),
      port: m.port,
      frame,
      folder,
      running: true,
      stopped,
      at,
      press: rec.lastPressId,
      ...(m.link ? { link: m.link } : {}),
      ...(m.pad !== undefined ? { pad: m.pad } : {}),
    };
    const key = midiKey(m);
    if (recHooks.companion?.(ev, key)) return;
    if (recHooks.routeMapped?.(ev, key)) return;
    if (m.kind === 'pb') {
      const fine = typeof m.fine === 'number' ? m.fine / 16383 : m.val / 127;
      recHooks.knobMove?.(ev, key, Math.min(1, Math.max(0, fine)));
      return;
    }
    if (m.kind === 'cc') {
      if (isKnob(key, m.val)) {
        const held = rec.held.get(key);
        if (held?.fresh) pressBecameKnob(key, ev);
        recHooks.knobMove?.(ev, key, m.val / 127);
        return;
      }
      if (m.val > 0) pressKey(ev, key);
      else releasePress(key, ev);
      return;
    }
    if (m.kind === 'off') releasePress(key, ev);
    else pressKey(ev, key);
  }

  function isKnob(key: string, val: number): boolean {
    if (recHooks.knobRunning?.(key)) return true;
    const held = rec.held.get(key);
    if (held?.fresh) return (val > 0 && val < 127) || val === held.val;
    const cue = Object.values(store().cues).find((c) => !c.isFolder && c.midiKey === key);
    if (cue) return cue.mode === 'float';
    return (val > 0 && val < 127) || (val === 0 && !held);
  }

  /** A fresh press that turns out to be a knob: its clip goes and a gesture starts from it. */
  function pressBecameKnob(key: string, ev: RecEvent): void {
    const held = rec.held.get(key);
    if (!held) return;
    rec.held.delete(key);
    recHooks.learnForget?.(held.clipId);
    rec.presses = rec.presses.filter((p) => p.clipId !== held.clipId);
    recWrite((d) => {
      const clip = entryOf(d.clips, held.clipId);
      if (!clip) return null;
      delete d.clips[held.clipId];
      dropOrphanRecCues(d, [held.cueId]);
      return true;
    });
    if (rec.take?.ids.delete(held.clipId)) {
      rec.take.count = Math.max(0, rec.take.count - 1);
      setRecInfo({ count: rec.take.count });
    }
    recHooks.knobFromPress?.(ev, key, held.val / 127, held.start, held.atx);
  }

  let started = false;

  /**
   * The cues recording keeps in the show while they are in use, though no clip plays them: those
   * of held presses, of the open learn window, and those a BPM pad names.
   */
  function recKeptCues(): Set<string> {
    const ids = new Set<string>();
    for (const h of rec.held.values()) ids.add(h.cueId);
    for (const id of recHooks.learnMembers?.().cues ?? []) ids.add(id);
    for (const id of recHooks.companionCues?.() ?? []) ids.add(id);
    return ids;
  }

  let wired = false;

  /** Plugs the learn, knob and map recorders into the MIDI entry (once per session). */
  function wireRecorders(): void {
    if (wired) return;
    wired = true;
    learnStore.registerLearnHooks(() => followsMain());
    registerKnobs(core, { record, knobs, learn, learnStore });
    mapRecording.startMapRecording();
    recHooks.afterArm.add(() => void map.loadResolumeMap().catch(() => null));
  }

  /**
   * Listens to MIDI and Resolume's reports and keeps REC off on a follower; the page starts its
   * session once at boot. The stop is for tests: it takes back the listeners, not the recording.
   */
  function startMidiRec(): () => void {
    if (started) return () => {};
    started = true;
    wireRecorders();
    const b = recBridge();
    const unlisten = [
      b.onMidiIn(guarded(recMidi)),
      b.onRecOsc(guarded((record: unknown) => recHooks.recOsc?.(record))),
    ];
    const unsubscribe = useStore.subscribe((s) => {
      if (s.midiRec.armed && followsMain(s)) setRecArmed(false);
    });
    setKeptCueProvider(recKeptCues);
    syncRecInputs();
    return () => {
      unsubscribe();
      for (const off of unlisten) void Promise.resolve(off).then((stop) => stop());
      started = false;
    };
  }

  return {
    ...core,
    ...replace,
    ...record,
    ...press,
    ...learn,
    ...knobs,
    ...map,
    ...learnStore,
    ...mapRecording,
    bpmPadOf,
    isDuplicateMidi,
    setRecPrefs,
    syncRecInputs,
    setRecArmed,
    recMidi,
    recKeptCues,
    wireRecorders,
    startMidiRec,
    findWrongBpm: (state: Pick<StoreData, 'cues'>) => findWrongBpm(state, bpmPadOf),
    cleanDupes: () => cleanDupes(bpmPadOf),
  };
}

export type MidiRecSession = ReturnType<typeof createMidiRec>;

/** The page's MIDI REC session (started by the boot sequence). */
export const midiRec: MidiRecSession = createMidiRec({ bridge: pageBridge });

/** The names the page's debug handle carries for MIDI REC. */
export const midiRecDebug = {
  startMidiRec: midiRec.startMidiRec,
  setRecArmed: midiRec.setRecArmed,
  setRecPrefs: midiRec.setRecPrefs,
  recMidi: midiRec.recMidi,
  followsMain,
  midiKey,
  midiKeyLabel,
  isRecCue,
  recColor,
  REC_COLORS,
  padColor,
  slotOf,
  outFor,
  paramLabel,
  pianoByState: midiRec.pianoByState,
  recOscInfo,
  clearMidiKey,
  HOLD_MS,
  // The reporting side, knob gestures, Resolume's MIDI map and REC clean-up.
  recOsc: midiRec.recOsc,
  answers,
  trigScore,
  pickTrigger,
  pickPadParam: midiRec.pickPadParam,
  pickParam,
  scoreParams,
  mappedPts,
  corr,
  mapSpec,
  loadResolumeMap: midiRec.loadResolumeMap,
  _setResolumeMap: midiRec._setResolumeMap,
  findDupes,
  findOrphans,
  findWrongBpm: midiRec.findWrongBpm,
  cleanDupes: midiRec.cleanDupes,
};
