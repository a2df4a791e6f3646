// The reporting side of MIDI REC: what Resolume says it did right after a press. Its triggers,
// connected states and parameter changes teach an address-less key its meaning, become companion
// clips of a press, or are recorded as clips Resolume triggered by itself; the program's own
// sends are kept from coming back as recordings.
//
// Every address and port here comes from the network, so all state keyed by them lives in `Map`s:
// an address spelled "__proto__" is one more entry, nothing else.
import { slotLabel } from '../oscnet/slotLabel';
import type { TimerHandle } from './clock';
import type { RecCore } from './core-state';
import type { ClipId, CueId } from '../model/types';
import type { CompanionRef, PressRecord, RecOscRecord } from './types';

// ---------------------------------------------------------------------------------------------
// Address rules (pure)

const SELECTED = /\/selected/;
const COMP_COLUMN = /^\/composition\/columns\/\d+\/connect$/;
const GROUP_COLUMN = /^\/composition\/groups\/\d+\/columns\/\d+\/connect$/;
const COMP_CLIP = /^\/composition\/layers\/\d+\/clips\/\d+\/connect$/;
const LAYER_CLIP = /^\/composition\/(?:groups\/(\d+)\/)?layers\/(\d+)\/clips\/\d+\/connect$/;
const COLUMN_N = /\/columns\/(\d+)\/connect$/;
const CLIP_N = /\/clips\/(\d+)\/connect$/;

/** True when `heard` is what Resolume reports after the program sent `sent` (case-insensitive). */
export function answers(sent: string, heard: string): boolean {
  const s = sent.toLowerCase();
  const h = heard.toLowerCase();
  if (s === h) return true;
  if (!h.endsWith('/connect')) return false;
  const step = /^(.*\/layers\/\d+)\/(?:connectnextclip|connectprevclip)$/.exec(s);
  if (step) return h.startsWith(`${step[1]}/clips/`) && CLIP_N.test(h.slice(step[1].length));
  const column = COLUMN_N.exec(s);
  if (column) return CLIP_N.exec(h)?.[1] === column[1];
  if (/\/(?:connectnextcolumn|connectprevcolumn)$/.test(s)) return COLUMN_N.test(h) || CLIP_N.test(h);
  return false;
}

/** Lower is a better guess of what a press triggered: columns, then clips, then anything. */
export function trigScore(address: string): number {
  const a = address.toLowerCase();
  const base = SELECTED.test(a) ? 100 : 0;
  if (COMP_COLUMN.test(a)) return base;
  if (GROUP_COLUMN.test(a)) return base + 1;
  if (COMP_CLIP.test(a)) return base + 2;
  if (a.endsWith('/connect')) return base + 5;
  return base + 10;
}

export interface Timed {
  address: string;
  at: number;
}

/** Lowest `trigScore`, ties to the earliest. */
export function pickTrigger<T extends Timed>(list: readonly T[]): T | null {
  let best: T | null = null;
  let bestScore = Infinity;
  for (const item of list) {
    const score = trigScore(item.address);
    if (score < bestScore || (score === bestScore && best !== null && item.at < best.at)) {
      best = item;
      bestScore = score;
    }
  }
  return best;
}

/** "g<G>/<L>" or "<L>" for a clip connect of a layer; null for any other address. */
export function layerOf(address: string): string | null {
  const m = LAYER_CLIP.exec(address.toLowerCase());
  if (!m) return null;
  return m[1] !== undefined ? `g${m[1]}/${m[2]}` : m[2];
}

/** A clip connect or connected report without its last segment, lower case. */
export function clipBase(address: string): string {
  return address.toLowerCase().replace(/\/(?:connect|connected)$/, '');
}

/** Name of a recorded Resolume clip: its slot, else the last two address segments. */
export function resolumeName(address: string): string {
  const slot = slotLabel(address);
  if (slot) return slot;
  return address.split('/').filter(Boolean).slice(-2).join(' ');
}

// ---------------------------------------------------------------------------------------------
// Report state

export interface StateReport {
  b: string;
  v: number;
  at: number;
}

export interface ParamEvent {
  address: string;
  a: string;
  from: string;
  at: number;
  frame: number;
  running: boolean;
  value: number;
  type: string;
  prevMs: number | undefined;
}

export interface ResTrigger {
  address: string;
  a: string;
  from: string;
  at: number;
  ev: RecOscRecord;
  timer: TimerHandle | null;
}

export interface WindowMember {
  cueId: CueId;
  clipId: ClipId;
  key: string;
  pressAt: number;
}

export interface LearnWindow extends WindowMember {
  members: WindowMember[];
  until: number;
  lastPress: number;
  cands: ResTrigger[];
  settling: boolean;
  /** Since when the window settles (its first candidate, or its opening for earlier ones). */
  settleAt: number;
  /** A verification of a chord-learned address: the cue's address. */
  verify: string | null;
  done: boolean;
  timer: TimerHandle | null;
}

/** What the reporting side needs of the rest of the module and of the store. */
export interface LearnHost {
  armed(): boolean;
  /** Record clips Resolume triggers by itself. */
  oscOn(): boolean;
  follower(): boolean;
  /** Addresses the companion programs use (none until they are linked), lower case. */
  ownAddresses(): ReadonlySet<string>;
  /** Addresses the BPM companion uses for tempo sync, lower case. */
  isTempoSync(a: string): boolean;
  /** Parameters a knob gesture is learning right now, lower case. */
  knobLearning(): ReadonlySet<string>;
  /** Hands a parameter report to the knob gestures. */
  knobSample(ev: ParamEvent): void;
  /** Within a MIDI-map press window. */
  inMapPressWindow(at: number): boolean;
  learnTrigger(member: WindowMember, address: string, from: string, chord: boolean): void;
  learnParam(member: WindowMember, found: ParamEvent): void;
  /** A chord-learned key pressed again reported `picked` (null: nothing). */
  verifyChord(win: LearnWindow, picked: ResTrigger | null): void;
  markPressSeen(clipId: ClipId): void;
  markMissing(clipId: ClipId): void;
  clipExists(clipId: ClipId): boolean;
  recordResolumeTrigger(trig: ResTrigger, name: string): void;
  /** Records `comp` with `press`; piano says how (null: use the press cue's mode). */
  recordCompanion(press: PressRecord, comp: CompanionRef, name: string, piano: boolean | null): void;
  logCompFlash(press: PressRecord, slot: string): void;
  /** The address of a cue ('' when it has none). */
  cueAddress(cueId: CueId): string;
  /** A parameter cue's press value was read (null: no report came). */
  paramPressRead(clipId: ClipId, cueId: CueId, found: ParamEvent | null): void;
}

const STATE_KEEP_MS = 20_000;
const PARAM_KEEP_MS = 1_500;
const CONSUMED_MS = 600;
const OWN_MS = 3_000;
const PENDING_MS = 350;
const WINDOW_MS = 450;
const SETTLE_MS = 70;
const CHORD_MS = 80;
const PRESS_KEEP_MS = 3_000;

export interface ReportState {
  stateLog: StateReport[];
  trigLog: { b: string; at: number }[];
  lastState: Map<string, { v: number; at: number }>;
  params: ParamEvent[];
  paramLast: Map<string, number>;
  pending: ResTrigger[];
  window: LearnWindow | null;
  /** Every companion and second-look timer, so that a reset stops them all. */
  timers: Set<TimerHandle>;
}

function emptyState(): ReportState {
  return {
    stateLog: [],
    trigLog: [],
    lastState: new Map(),
    params: [],
    paramLast: new Map(),
    pending: [],
    window: null,
    timers: new Set(),
  };
}

// ---------------------------------------------------------------------------------------------
// Companion clips

const COMP_MIN_AFTER_RELEASE = 290;
const COMP_MIN_AFTER_TRIGGER = 160;
const COMP_HELD_RECHECK = 400;
const COMP_HELD_LIMIT = 600_000;

function stillHeld(press: PressRecord, now: number): boolean {
  return press.relAt === undefined && press.h !== null && now - press.at < COMP_HELD_LIMIT;
}

// ---------------------------------------------------------------------------------------------
// The rec-osc entry

function num(v: unknown, fallback = 0): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

/** The record's fields checked; null when it cannot be used. */
export function readRecOsc(raw: unknown): RecOscRecord | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.address !== 'string' || r.address === '') return null;
  const kind = r.kind;
  if (kind !== 'trigger' && kind !== 'release' && kind !== 'state' && kind !== 'param') return null;
  const own = Array.isArray(r.own)
    ? r.own.filter(
        (p): p is [string, number] => Array.isArray(p) && typeof p[0] === 'string' && typeof p[1] === 'number',
      )
    : [];
  return {
    address: r.address,
    from: typeof r.from === 'string' ? r.from : '',
    frame: num(r.frame),
    folder: typeof r.folder === 'string' ? r.folder : null,
    running: r.running === true,
    src: typeof r.src === 'string' ? r.src : undefined,
    value: num(r.value),
    kind,
    vtype: typeof r.vtype === 'string' ? r.vtype : undefined,
    prev_ms: typeof r.prev_ms === 'number' ? r.prev_ms : undefined,
    age_ms: typeof r.age_ms === 'number' ? r.age_ms : undefined,
    pos: typeof r.pos === 'number' ? r.pos : undefined,
    t_ms: typeof r.t_ms === 'number' ? r.t_ms : undefined,
    own,
  };
}

/** Drops the entries older than `keep` from the front of a list kept in time order. */
function dropOld<T extends { at: number }>(list: T[], now: number, keep: number): T[] {
  if (list.length === 0 || now - list[0].at <= keep) return list;
  const i = list.findIndex((r) => now - r.at <= keep);
  return i < 0 ? [] : list.slice(i);
}

/** The reporting side of one session: Resolume's reports, the learn window and the companions. */
export function createLearn(core: RecCore) {
  const { rec, recHooks, recClock, mapBackendMs, consumeAddress, rememberOwnSend } = core;

  let st: ReportState = emptyState();
  let host: LearnHost | null = null;

  function setLearnHost(h: LearnHost | null): void {
    host = h;
  }

  /** The reporting state (read by the release judgement and tests). */
  function reportState(): ReportState {
    return st;
  }

  /** Arming and disarming start afresh: timers stop, every log and memory is dropped. */
  function resetReports(): void {
    const clock = recClock();
    for (const t of st.timers) clock.clearTimeout(t);
    st = emptyState();
  }

  // -------------------------------------------------------------------------------------------
  // Memories (own sends, consumed addresses, awaited echoes and press records are the session's
  // shared state: the press side writes them, the reports read them)

  /** A timer the reset can stop. */
  function later(fn: () => void, ms: number): TimerHandle {
    const clock = recClock();
    const handle: TimerHandle = clock.setTimeout(() => {
      st.timers.delete(handle);
      fn();
    }, ms);
    st.timers.add(handle);
    return handle;
  }

  function stop(handle: TimerHandle | null): void {
    if (handle === null) return;
    recClock().clearTimeout(handle);
    st.timers.delete(handle);
  }

  function ownSendAnswers(a: string, now: number): boolean {
    for (const own of rec.own.values()) {
      if (own.until >= now && answers(own.a, a)) return true;
    }
    return false;
  }

  function consumedRecently(a: string, now: number): boolean {
    const at = rec.consumed.get(a);
    if (at === undefined) return false;
    if (now - at > CONSUMED_MS) {
      rec.consumed.delete(a);
      return false;
    }
    return true;
  }

  /** Press records older than 3 s go, unless a companion of theirs is still open. */
  function prunePresses(now: number): void {
    if (rec.presses.some((p) => now - p.at > PRESS_KEEP_MS && p.comps.size === 0)) {
      rec.presses = rec.presses.filter((p) => now - p.at <= PRESS_KEEP_MS || p.comps.size > 0);
    }
  }

  /** Pending triggers of the last `ms` that `take` accepts leave the pending list. */
  function takePending(ms: number, take: (t: ResTrigger) => boolean): ResTrigger[] {
    const now = recClock().now();
    const taken: ResTrigger[] = [];
    st.pending = st.pending.filter((t) => {
      if (now - t.at <= ms && take(t)) {
        stop(t.timer);
        taken.push(t);
        return false;
      }
      return true;
    });
    return taken;
  }

  // -------------------------------------------------------------------------------------------
  // Reading Resolume's reports

  /** Latest shown clip among `bases` in [from, to]: by connected report, else `prefer`, else trigger. */
  function lastShownOf(
    bases: readonly string[],
    from: number,
    to: number,
    prefer: string | null = null,
    state: ReportState = st,
  ): string | null {
    const set = new Set(bases.map((b) => b.toLowerCase()));
    let best: StateReport | null = null;
    for (const r of state.stateLog) {
      if (r.v >= 3 && set.has(r.b) && r.at >= from && r.at <= to && (!best || r.at >= best.at)) best = r;
    }
    if (best) return best.b;
    if (prefer !== null && set.has(prefer.toLowerCase())) return prefer.toLowerCase();
    let trig: { b: string; at: number } | null = null;
    for (const r of state.trigLog) {
      if (set.has(r.b) && r.at >= from && r.at <= to && (!trig || r.at >= trig.at)) trig = r;
    }
    return trig ? trig.b : null;
  }

  /** The candidate a press most likely triggered; on one layer Resolume's reports decide. */
  function pickCandidate<T extends Timed>(
    cands: readonly T[],
    pressAt: number,
    state: ReportState = st,
  ): T | null {
    const winner = pickTrigger(cands);
    if (!winner) return null;
    const layer = layerOf(winner.address);
    if (layer === null) return winner;
    const score = trigScore(winner.address);
    const rivals = cands.filter((c) => layerOf(c.address) === layer && trigScore(c.address) === score);
    if (rivals.length < 2) return winner;
    const shown = lastShownOf(
      rivals.map((c) => clipBase(c.address)),
      pressAt - 60,
      pressAt + 600,
      null,
      state,
    );
    return rivals.find((c) => clipBase(c.address) === shown) ?? winner;
  }

  /**
   * The parameter a button changed in Resolume: reports in [press − 300, press + 450], skipping
   * moving parameters (more than 3 reports); a selected alias is never chosen.
   */
  function pickPadParam(
    pressAt: number,
    exclude: ReadonlySet<string> = new Set(),
    state: ReportState = st,
  ): ParamEvent | null {
    const skip = (a: string) =>
      exclude.has(a) || (host?.ownAddresses().has(a) ?? false) || (host?.knobLearning().has(a) ?? false);
    const byAddr = new Map<string, ParamEvent[]>();
    for (const ev of state.params) {
      if (ev.at < pressAt - 300 || ev.at > pressAt + WINDOW_MS || skip(ev.a)) continue;
      const list = byAddr.get(ev.a);
      if (list) list.push(ev);
      else byAddr.set(ev.a, [ev]);
    }
    let best: ParamEvent | null = null;
    let bestScore = Infinity;
    for (const [a, list] of byAddr) {
      if (list.length > 3) continue;
      const selected = SELECTED.test(a);
      const score = (selected ? 1000 : 0) + 10 * list.length + Math.abs(list[0].at - pressAt) / 100;
      if (score < bestScore) {
        bestScore = score;
        best = selected ? null : list[0];
      }
    }
    return best;
  }

  /** What a clip's connected reports around a press say: Resolume stopped it on let-go or not. */
  function pianoOrTrigger(
    base: string,
    pressAt: number,
    releaseAt: number,
    state: ReportState = st,
  ): 'piano' | 'trigger' | null {
    const b = base.toLowerCase();
    const reports = state.stateLog.filter((r) => r.b === b && r.at >= pressAt - 60);
    if (reports.length === 0) return null;
    const on = reports.some((r) => r.v >= 3 && r.at <= releaseAt + 40);
    const off = reports.some((r) => r.v <= 1 && r.at >= releaseAt - 30 && r.at <= releaseAt + 260);
    return on && off ? 'piano' : 'trigger';
  }

  function reportedNear(a: string, at: number): boolean {
    const b = clipBase(a);
    return (
      st.trigLog.some((r) => r.b === b && Math.abs(r.at - at) <= 40) ||
      st.stateLog.some((r) => r.b === b && r.v >= 3 && Math.abs(r.at - at) <= 40)
    );
  }

  /**
   * The press a trigger Resolume switched came with, or null. `again` says the choice is close
   * and should be made once more a little later.
   */
  function pressFor(address: string, time: number): { press: PressRecord; again: boolean } | null {
    const a = address.toLowerCase();
    if (SELECTED.test(a) || a.includes('columns/selected')) return null;
    const clipCol = CLIP_N.exec(a)?.[1];
    const fits = rec.presses.filter((p) => {
      if (p.at < time - 450 || p.at > time + 300 || p.a === a) return false;
      const col = COLUMN_N.exec(p.a)?.[1];
      return !(col !== undefined && col === clipCol);
    });
    if (fits.length === 0) return null;
    if (fits.length === 1) return { press: fits[0], again: false };
    const before = fits.filter((p) => p.at <= time + 15);
    let chosen =
      before.length > 0
        ? before.reduce((x, y) => (y.at >= x.at ? y : x))
        : fits.reduce((x, y) => (y.at < x.at ? y : x));
    const heard = fits.filter((p) => p.a !== '' && reportedNear(p.a, time));
    if (heard.length === 1) return { press: heard[0], again: false };
    if (heard.length > 1) {
      if (!heard.includes(chosen)) chosen = heard[heard.length - 1];
      return { press: chosen, again: false };
    }
    const close = fits.some((p) => p !== chosen && Math.abs(p.at - chosen.at) <= CHORD_MS);
    return { press: chosen, again: close };
  }

  // -------------------------------------------------------------------------------------------
  // Learn window

  /** When the window holding `clipId` closes, or null when none holds it. */
  function windowCloseAt(clipId: ClipId): number | null {
    const w = st.window;
    if (!w || w.done || !w.members.some((m) => m.clipId === clipId)) return null;
    return w.until;
  }

  function armWindowTimer(w: LearnWindow): void {
    const clock = recClock();
    stop(w.timer);
    const closeAt = w.settling ? Math.min(w.until, w.settleAt + SETTLE_MS) : w.until;
    w.timer = later(() => closeLearnWindow(w), Math.max(0, closeAt - clock.now()));
  }

  /**
   * A press of a key without address (or of a chord-learned key, with `verify` = its address):
   * joins the open window as a chord member or opens a new one.
   */
  function openLearnWindow(member: WindowMember, verify: string | null = null): LearnWindow {
    const w = st.window;
    if (verify === null && w && !w.done && w.verify === null && member.pressAt - w.lastPress <= CHORD_MS) {
      w.members.push(member);
      w.lastPress = member.pressAt;
      w.until = member.pressAt + WINDOW_MS;
      w.settling = false;
      armWindowTimer(w);
      return w;
    }
    if (w && !w.done) closeLearnWindow(w);
    const own = host?.ownAddresses() ?? new Set<string>();
    const cands = takePending(300, (t) => !own.has(t.a));
    for (const c of cands) consumeAddress(c.a);
    const next: LearnWindow = {
      ...member,
      members: [member],
      until: member.pressAt + WINDOW_MS,
      lastPress: member.pressAt,
      cands,
      settling: cands.length > 0,
      settleAt: member.pressAt,
      verify,
      done: false,
      timer: null,
    };
    st.window = next;
    armWindowTimer(next);
    return next;
  }

  function addCandidate(w: LearnWindow, t: ResTrigger): void {
    w.cands.push(t);
    consumeAddress(t.a, t.at);
    if (!w.settling) {
      w.settling = true;
      w.settleAt = t.at;
      armWindowTimer(w);
    }
  }

  function closeLearnWindow(w: LearnWindow): void {
    if (w.done) return;
    w.done = true;
    stop(w.timer);
    if (st.window === w) st.window = null;
    if (!host) return;
    if (w.verify !== null) {
      host.verifyChord(w, pickCandidate(w.cands, w.pressAt));
      return;
    }
    if (w.members.length > 1) {
      assignChord(w);
      return;
    }
    const picked = pickCandidate(w.cands, w.pressAt);
    if (picked) {
      for (const c of w.cands) rememberOwnSend(c.address, OWN_MS, c === picked);
      host.learnTrigger(w, picked.address, picked.from, false);
      host.markPressSeen(w.clipId);
      const press = rec.presses.find((p) => p.clipId === w.clipId);
      if (press) {
        press.a = picked.a;
        for (const c of w.cands) if (c !== picked) attachCompanion(press, c);
      }
      return;
    }
    const exclude = new Set(w.cands.map((c) => c.a));
    const found = pickPadParam(w.pressAt, exclude);
    if (found) host.learnParam(w, found);
    else host.markMissing(w.clipId);
  }

  /** Keys pressed together share the triggers Resolume reported, in press order. */
  function assignChord(w: LearnWindow): void {
    if (!host) return;
    const seen = new Set<string>();
    const ordered = [...w.cands].sort((x, y) => x.at - y.at).filter((c) => !seen.has(c.a) && !!seen.add(c.a));
    const columns = new Set<string>();
    for (const c of ordered) {
      const m = COLUMN_N.exec(c.a);
      if (m) columns.add(m[1]);
    }
    const usable = ordered.filter((c) => {
      if (SELECTED.test(c.a)) return false;
      const clip = CLIP_N.exec(c.a)?.[1];
      return !(layerOf(c.a) !== null && clip !== undefined && columns.has(clip));
    });
    const members = [...w.members].sort((x, y) => x.pressAt - y.pressAt);
    const exclude = host.ownAddresses();
    members.forEach((m, i) => {
      const c = usable[i];
      if (c) {
        rememberOwnSend(c.address, OWN_MS, true);
        host?.learnTrigger(m, c.address, c.from, true);
        host?.markPressSeen(m.clipId);
        const press = rec.presses.find((p) => p.clipId === m.clipId);
        if (press) press.a = c.a;
        return;
      }
      const found = pickPadParam(m.pressAt, exclude);
      if (found) host?.learnParam(m, found);
      else host?.markMissing(m.clipId);
    });
  }

  function attachCompanion(press: PressRecord, t: ResTrigger): void {
    if (press.comps.has(t.a)) return;
    const comp: CompanionRef = { address: t.address, from: t.from, at: t.at, timer: null, ev: t.ev };
    press.comps.set(t.a, comp);
    scheduleCompanion(press, t.a, comp);
  }

  /** Due after the let-go (or press) + 290 ms and the trigger + 160 ms; a held key re-checks every 400 ms. */
  function scheduleCompanion(press: PressRecord, a: string, comp: CompanionRef): void {
    const clock = recClock();
    stop(comp.timer);
    const due = Math.max((press.relAt ?? press.at) + COMP_MIN_AFTER_RELEASE, comp.at + COMP_MIN_AFTER_TRIGGER);
    const fire = (): void => {
      comp.timer = null;
      // The press side drops a companion that turned out to be another press's own address.
      if (press.comps.get(a) !== comp) return;
      if (stillHeld(press, clock.now())) {
        comp.timer = later(fire, COMP_HELD_RECHECK);
        return;
      }
      press.comps.delete(a);
      recordCompanion(press, comp);
    };
    comp.timer = later(fire, Math.max(0, due - clock.now()));
  }

  /** The press was let go (relAt set by the press side): its open companions are due from now on. */
  function companionsReleased(press: PressRecord): void {
    for (const [a, c] of press.comps) if (c.timer !== null) scheduleCompanion(press, a, c);
  }

  /** Disarming records every companion still waiting. */
  function flushCompanions(): void {
    for (const p of rec.presses) {
      for (const [a, c] of p.comps) {
        stop(c.timer);
        p.comps.delete(a);
        recordCompanion(p, c);
      }
    }
  }

  function nextPressAfter(press: PressRecord): number | null {
    let next: number | null = null;
    for (const p of rec.presses) {
      if (p.at > press.at + 5 && (next === null || p.at < next)) next = p.at;
    }
    return next;
  }

  function recordCompanion(press: PressRecord, comp: CompanionRef): void {
    if (!host || !host.clipExists(press.clipId)) return;
    const a = comp.address.toLowerCase();
    if (a === press.a) return;
    const slot = resolumeName(comp.address);
    const layer = layerOf(a);
    if (layer !== null && layer === layerOf(press.a)) {
      let to = Math.min(Math.max(press.at + 300, press.relAt ?? press.at), press.at + 1_500);
      const next = nextPressAfter(press);
      if (next !== null) to = Math.min(to, Math.max(next, press.at + 60));
      const own = clipBase(press.a);
      const shown = lastShownOf([own, clipBase(a)], press.at - 60, to, press.fired ? own : null);
      if (shown !== clipBase(a)) {
        host.logCompFlash(press, slot);
        return;
      }
    }
    const by = pianoOrTrigger(clipBase(a), press.at, press.relAt ?? press.at);
    host.recordCompanion(press, comp, slot, by === null ? null : by === 'piano');
  }

  function noteState(b: string, v: number, at: number): void {
    st.stateLog = dropOld(st.stateLog, at, STATE_KEEP_MS);
    st.stateLog.push({ b, v, at });
    if (st.stateLog.length > 4000) st.stateLog = st.stateLog.slice(-3000);
    if (st.lastState.size > 2000) st.lastState.clear();
    st.lastState.set(b, { v, at });
  }

  function noteParam(rec: RecOscRecord, now: number): void {
    const at = rec.t_ms !== undefined ? mapBackendMs(rec.t_ms, now) : now - (rec.age_ms ?? 0);
    const a = rec.address.toLowerCase();
    const ev: ParamEvent = {
      address: rec.address,
      a,
      from: rec.from,
      at,
      frame: rec.running && rec.pos !== undefined ? rec.pos : (rec.frame ?? 0),
      running: rec.running === true,
      value: rec.value,
      type: rec.vtype ?? 'float',
      prevMs: rec.prev_ms,
    };
    st.params = dropOld(st.params, now, PARAM_KEEP_MS);
    st.params.push(ev);
    if (st.paramLast.size > 5000) st.paramLast.clear();
    st.paramLast.set(a, Math.min(1, Math.max(0, rec.value)));
    host?.knobSample(ev);
  }

  /** One "rec-osc" record from the back end. */
  function recOsc(raw: unknown): void {
    if (!host || !host.armed()) return;
    const r = readRecOsc(raw);
    const now = recClock().now();
    rec.lastRecOscAt = now;
    if (!r) return;
    const a = r.address.toLowerCase();
    if (r.kind === 'state') {
      noteState(clipBase(a), r.value, now);
      return;
    }
    if (r.kind === 'release' || host.isTempoSync(a)) return;
    if (r.kind === 'param') {
      noteParam(r, now);
      return;
    }
    if (host.follower()) return;
    st.trigLog.push({ b: clipBase(a), at: now });
    if (st.trigLog.length > 3000) st.trigLog = st.trigLog.slice(-2000);
    if (host.inMapPressWindow(now)) {
      consumeAddress(a, now);
      return;
    }
    prunePresses(now);
    const inOwnList = (r.own ?? []).some(([sent]) => answers(sent, a));
    const own = inOwnList || ownSendAnswers(a, now);
    const companionProgram = host.ownAddresses().has(a);
    const trig: ResTrigger = { address: r.address, a, from: r.from, at: now, ev: r, timer: null };

    const w = st.window;
    if (w && !w.done && now <= w.until && !companionProgram && (!own || w.verify !== null)) {
      addCandidate(w, trig);
      return;
    }
    const waiting = rec.awaiting.get(a);
    if (waiting && now - waiting.at <= WINDOW_MS) {
      rec.awaiting.delete(a);
      host.markPressSeen(waiting.clipId);
    }
    if (consumedRecently(a, now)) return;
    const pressSent = rec.own.get(a);
    if (!inOwnList && !companionProgram && !(pressSent && pressSent.press && pressSent.until >= now)) {
      const found = pressFor(a, now);
      if (found) {
        consumeAddress(a, now);
        if (!found.again) attachCompanion(found.press, trig);
        else
          later(() => {
            const again = pressFor(a, now);
            if (again) attachCompanion(again.press, trig);
          }, 60);
        return;
      }
    }
    if (own) {
      for (const [sent, press] of rec.awaiting) {
        if (now - press.at <= OWN_MS && answers(sent, a)) {
          rec.awaiting.delete(sent);
          host.markPressSeen(press.clipId);
          break;
        }
      }
      consumeAddress(a, now);
      return;
    }
    // A companion program's own address is its business: Resolume's report of it is never recorded.
    if (companionProgram) return;
    trig.timer = later(() => {
      trig.timer = null;
      const i = st.pending.indexOf(trig);
      if (i < 0) return;
      st.pending.splice(i, 1);
      const t = recClock().now();
      if (!host || !host.armed() || !host.oscOn() || host.follower()) return;
      if (consumedRecently(a, t) || ownSendAnswers(a, t)) return;
      host.recordResolumeTrigger(trig, resolumeName(r.address));
    }, PENDING_MS);
    st.pending.push(trig);
  }

  // -------------------------------------------------------------------------------------------
  // Wiring into the press side

  /** Parameter cues: the first report of the address around the press becomes its value. */
  function readParamPress(clipId: ClipId, cueId: CueId, pressAt: number): void {
    const clock = recClock();
    later(
      () => {
        if (!host) return;
        const a = host.cueAddress(cueId).toLowerCase();
        const found = st.params.find((p) => p.a === a && p.at >= pressAt - 300 && p.at <= pressAt + WINDOW_MS) ?? null;
        host.paramPressRead(clipId, cueId, found);
      },
      Math.max(0, pressAt + WINDOW_MS - clock.now()),
    );
  }

  /** Takes a press clip out of the open window (the press turned out to be a knob). */
  function forgetMember(clipId: ClipId): void {
    const w = st.window;
    if (!w || w.done) return;
    w.members = w.members.filter((m) => m.clipId !== clipId);
    if (w.members.length === 0) {
      w.done = true;
      stop(w.timer);
      st.window = null;
      return;
    }
    if (w.clipId === clipId) Object.assign(w, w.members[0], { members: w.members });
  }

  /** Registers the reporting side with the press side; `h` lends it the store and the recorders. */
  function installLearn(h: LearnHost): void {
    host = h;
    recHooks.recOsc = recOsc;
    recHooks.resets.add(resetReports);
    recHooks.beforeDisarm.add(flushCompanions);
    recHooks.openLearn = (ev, key, _press, clipId, cueId) =>
      void openLearnWindow({ key, clipId, cueId, pressAt: ev.at });
    recHooks.verifyChord = (ev, key, _press, clipId, cueId) =>
      void openLearnWindow({ key, clipId, cueId, pressAt: ev.at }, h.cueAddress(cueId));
    recHooks.learnUntil = windowCloseAt;
    recHooks.learnMembers = () => {
      const w = st.window;
      return w && !w.done
        ? { clips: w.members.map((m) => m.clipId), cues: w.members.map((m) => m.cueId) }
        : { clips: [], cues: [] };
    };
    recHooks.learnForget = forgetMember;
    recHooks.readParamPress = (_ev, _key, clipId, cueId, pressAt) => readParamPress(clipId, cueId, pressAt);
    recHooks.adoptPendingCompanions = (press) => {
      const own = h.ownAddresses();
      const taken = takePending(300, (t) => !own.has(t.a) && t.a !== press.a && pressFor(t.a, t.at)?.press === press);
      for (const t of taken) attachCompanion(press, t);
    };
    recHooks.consumePending = (address) => {
      const a = address.toLowerCase();
      takePending(Infinity, (t) => t.a === a);
    };
    recHooks.companionsReleased = companionsReleased;
    recHooks.paramEvents = (address, from, to) => {
      const a = address.toLowerCase();
      return st.params
        .filter((p) => p.a === a && p.at >= from && p.at <= to)
        .map((p) => ({ value: p.value, at: p.at }));
    };
    recHooks.lastState = (base, since) => {
      const b = base.toLowerCase();
      for (let i = st.stateLog.length - 1; i >= 0; i -= 1) {
        const r = st.stateLog[i];
        if (r.at < since) break;
        if (r.b === b) return { v: r.v, at: r.at };
      }
      return null;
    };
    recHooks.echoSeen = (address, since) => {
      const a = address.toLowerCase();
      // The press itself takes pending triggers of its exact address first: the trigger log keeps them.
      const b = clipBase(a);
      return (
        st.pending.some((t) => t.at >= since && answers(a, t.a)) || st.trigLog.some((r) => r.at >= since && r.b === b)
      );
    };
  }

  return {
    setLearnHost,
    reportState,
    resetReports,
    takePending,
    lastShownOf,
    pickCandidate,
    pickPadParam,
    pianoOrTrigger,
    pressFor,
    windowCloseAt,
    openLearnWindow,
    closeLearnWindow,
    flushCompanions,
    recOsc,
    installLearn,
  };
}

export type RecLearn = ReturnType<typeof createLearn>;
