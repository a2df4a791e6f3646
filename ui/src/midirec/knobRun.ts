// Knob recording, the running half: one gesture per key from its first value to half a second
// after its last, its clip rebuilt at most every 50 ms while it moves, the parameter it moves
// learned from Resolume's reports during or after the move, and the final curve written when it
// ends. Keys and addresses come from devices and the network: every table here is a Map.

import { t } from '../i18n';
import { entryOf } from '../model/maps';
import type { Clip, ClipId, Cue, CueId, MidiLearn } from '../model/types';
import type { TimerHandle } from './clock';
import { recLog, recWrite, setRecInfo, store, type RecCore } from './core-state';
import {
  addSample,
  curveFromResolume,
  earlyPick,
  FLUSH_MS,
  GESTURE_END_MS,
  gestureClip,
  gesturePos,
  newGesture,
  pickParam,
  punchFloat,
  restorePunched,
  SAMPLE_BEFORE_MS,
  scoreParams,
  valueInUnit,
  type ClipPatch,
  type KnobGesture,
  type KnobPoint,
  type ParamReport,
} from './knob';
import { midiKeyLabel, outFor, paramLabel } from './labels';
import type { RecEvent, RecordClip } from './types';

/** What the knob recorder borrows from the rest of the session (wired by its start). */
export interface KnobHost {
  recordClip: RecordClip;
  /** Marks recorded clips so the engine does not fire them again as the playhead crosses them. */
  recPrefire(ids: ClipId[]): void;
  fireRecCue(cueId: CueId, down: boolean, value?: number): void;
  /** Re-points the key's recorded clips to the folder's other cue with this address; its id. */
  adoptShowCue(key: string, cueId: CueId, address: string): CueId | null;
  moveOffSharedLane(clipId: ClipId): void;
  /** Parameter reports of the last 1.5 s and the last value per lower-case address. */
  recentParams(): readonly ParamReport[];
  lastParamValues(): ReadonlyMap<string, number>;
  /** An address another pad-light pad sends (never a sample); none until the companions exist. */
  padLightAddress?(address: string, key: string): boolean;
  /** The key is a pad-light pad that sends its own command (never fired again here). */
  padSendsItself?(key: string): boolean;
}

/** A button press that turned out to be a knob: where and when it was. */
export interface KnobSeed {
  frame: number;
  at: number;
  n: number;
}

interface KeyMemo {
  /** Ended gestures still waiting for an address. */
  waiting: KnobGesture[];
  lastN: number | null;
}

const EARLY_RETRY_MS = 25;

/** Lower-case address of a cue; shows loaded from older files may lack the field. */
function addressOf(cue: Cue | undefined): string {
  return typeof cue?.oscAddress === 'string' ? cue.oscAddress.toLowerCase() : '';
}

function cueOf(id: CueId): Cue | undefined {
  return entryOf(store().cues, id);
}

/** The folder's cue of this key, if any. */
function keyedCue(folderId: string | null, key: string): Cue | undefined {
  const state = store();
  const folder = state.folders.find((f) => f.id === folderId);
  if (!folder) return undefined;
  for (const id of folder.children) {
    const cue = entryOf(state.cues, id);
    if (cue && cue.midiKey === key) return cue;
  }
  return undefined;
}

function applyPatch(clips: Record<ClipId, Clip>, patch: ClipPatch): void {
  for (const [id, clip] of patch) {
    if (clip) clips[id] = clip;
    else delete clips[id];
  }
}

/** The knob recorder of one session: its running gestures, their batching and what it borrows. */
export function createKnobRun(core: RecCore) {
  const { rec, recHooks, recClock } = core;

  let host: KnobHost | null = null;
  const running = new Map<string, KnobGesture>();
  const memo = new Map<string, KeyMemo>();
  const batched = new Set<KnobGesture>();
  const earlyTimers = new Map<KnobGesture, TimerHandle>();
  let flushTimer: TimerHandle | null = null;
  let lastFlushAt = Number.NEGATIVE_INFINITY;

  function setKnobHost(next: KnobHost | null): void {
    host = next;
  }

  /** The running gesture of a key (tests and the press logic read it). */
  function knobGesture(key: string): KnobGesture | undefined {
    return running.get(key);
  }

  function knobRunning(key: string): boolean {
    return running.has(key);
  }

  /** Lower-case addresses the running gestures are sampling (not learned by a button press). */
  function knobLearning(): ReadonlySet<string> {
    const out = new Set<string>();
    for (const g of running.values()) for (const a of g.learn.keys()) out.add(a.toLowerCase());
    return out;
  }

  function memoOf(key: string): KeyMemo {
    let m = memo.get(key);
    if (!m) {
      m = { waiting: [], lastN: null };
      memo.set(key, m);
    }
    return m;
  }

  function isPadLight(g: KnobGesture, address: string): boolean {
    return host?.padLightAddress?.(address, g.key) ?? false;
  }

  /** A continuous value of a key (0..1): continues the key's gesture or starts one. */
  function knobMove(
    ev: RecEvent,
    key: string,
    value: number,
    seed: KnobSeed | null = null,
    fire = true,
  ): void {
    if (!host) return;
    const clock = recClock();
    const fps = store().fps;
    let g = running.get(key);
    if (g) {
      const pos = gesturePos(g, ev, fps);
      if (ev.folder !== g.folderId || pos < g.lastF - 3 || ev.stopped !== g.stopped) {
        endGesture(key);
        g = undefined;
      }
    }
    if (g) {
      const pos = gesturePos(g, ev, fps);
      const last = g.pts[g.pts.length - 1];
      if (last && pos <= last.f) {
        last.n = value;
        last.at = ev.at;
      } else {
        g.pts.push({ f: pos, n: value, at: ev.at });
      }
      g.lastF = Math.max(g.lastF, pos);
      g.lastAt = ev.at;
      scheduleFlush(g);
    } else {
      g = startGesture(ev, key, value, seed, fps) ?? undefined;
      if (!g) return;
    }
    const gesture = g;
    clock.clearTimeout(gesture.timer);
    gesture.timer = clock.setTimeout(() => endGesture(key), GESTURE_END_MS);
    const cue = cueOf(gesture.cueId);
    const padSends = !!cue?.oscAddress && (host.padLightAddress?.(cue.oscAddress, key) || host.padSendsItself?.(key));
    if (fire && store().midiRec.fire && cue?.oscAddress && !padSends) {
      host.fireRecCue(cue.id, true, valueInUnit(cue.oscAddress, value));
    }
  }

  function startGesture(
    ev: RecEvent,
    key: string,
    value: number,
    seed: KnobSeed | null,
    fps: number,
  ): KnobGesture | null {
    if (!host) return null;
    const pos = gesturePos(null, ev, fps);
    const useSeed = seed !== null && seed.frame <= pos ? seed : null;
    const startF = Math.floor((useSeed ? useSeed.frame : pos) + 0.000001);
    const existing = keyedCue(ev.folder, key);
    const v = valueInUnit(existing?.oscAddress, value);
    const label = midiKeyLabel(key);
    const made = host.recordClip(
      { ...ev, frame: startF },
      {
        key,
        name: label,
        label,
        mode: 'float',
        dur: 1,
        keyframes: [
          { t: 0, v },
          { t: 1, v },
        ],
      },
    );
    if (!made) return null;
    const pts: KnobPoint[] =
      useSeed && useSeed.frame < pos
        ? [
            { f: useSeed.frame, n: useSeed.n, at: useSeed.at },
            { f: pos, n: value, at: ev.at },
          ]
        : [{ f: pos, n: value, at: ev.at }];
    const g = newGesture({
      key,
      clipId: made.clipId,
      cueId: made.cueId,
      folderId: made.folderId,
      start: made.start,
      pts,
      t0: useSeed ? useSeed.at : recClock().now(),
      stopped: ev.stopped,
      fromZero: !seed && value === 0,
      before: new Map(host.lastParamValues()),
      prevN: memo.get(key)?.lastN ?? null,
    });
    running.set(key, g);
    for (const p of host.recentParams()) {
      if (p.at >= g.t0 - SAMPLE_BEFORE_MS && !isPadLight(g, p.address)) addSample(g, p, fps);
    }
    tryEarly(g);
    if (g.pts.length >= 2 || g.early) scheduleFlush(g);
    return g;
  }

  /** A Resolume parameter report, handed to every gesture whose last move was at most 400 ms ago. */
  function knobSample(rep: ParamReport): void {
    const fps = store().fps;
    for (const g of running.values()) {
      if (isPadLight(g, rep.address)) continue;
      if (addSample(g, rep, fps)) tryEarly(g);
    }
  }

  function earlyTaken(self: KnobGesture): Set<string> {
    const out = new Set<string>();
    for (const g of running.values()) if (g !== self && g.early) out.add(g.early);
    return out;
  }

  /** Learns the address while the knob still moves, once one candidate clearly fits. */
  function tryEarly(g: KnobGesture): void {
    if (g.early || cueOf(g.cueId)?.oscAddress) return;
    const clock = recClock();
    const now = clock.now();
    if (now - g.earlyAt < EARLY_RETRY_MS && g.learn.size === g.earlyN) {
      if (!earlyTimers.has(g)) {
        earlyTimers.set(
          g,
          clock.setTimeout(
            () => {
              earlyTimers.delete(g);
              if (running.get(g.key) === g) tryEarly(g);
            },
            g.earlyAt + EARLY_RETRY_MS - now,
          ),
        );
      }
      return;
    }
    g.earlyAt = now;
    g.earlyN = g.learn.size;
    const found = earlyPick(g, earlyTaken(g));
    if (!found) return;
    g.early = found.address;
    learnFloat(g, found);
    scheduleFlush(g);
  }

  /** Gives the key's cues the parameter the knob moves, or adopts the folder's cue of it. */
  function learnFloat(g: KnobGesture, found: { address: string; from: string }): void {
    if (!host) return;
    const state = store();
    const folder = state.folders.find((f) => f.id === g.folderId);
    const lower = found.address.toLowerCase();
    const other = folder?.children
      .map((id) => entryOf(state.cues, id))
      .find((c) => c && !c.isFolder && c.id !== g.cueId && addressOf(c) === lower);
    const m = memoOf(g.key);
    if (other) {
      const to = host.adoptShowCue(g.key, g.cueId, found.address) ?? other.id;
      g.cueId = to;
      g.adopted = true;
      for (const w of m.waiting) w.cueId = to;
    } else {
      const label = midiKeyLabel(g.key);
      const template = Object.values(state.cues).find(
        (c) => !c.isFolder && c.midiKey !== g.key && addressOf(c) === lower,
      );
      const lastN = g.pts.length ? g.pts[g.pts.length - 1].n : 0;
      const outId = outFor(state, found.from);
      recWrite((draft) => {
        let changed = false;
        for (const [id, cue] of Object.entries(draft.cues)) {
          if (cue.isFolder || cue.midiKey !== g.key || cue.oscAddress) continue;
          const learn: MidiLearn = { kind: 'float', address: found.address };
          const next: Cue = { ...cue, oscAddress: found.address, mode: 'float', midiLearn: learn };
          if (template) {
            next.name = template.name;
            next.color = template.color;
            next.args = template.args;
            if (template.oscOutId !== undefined) next.oscOutId = template.oscOutId;
            else delete next.oscOutId;
          } else {
            next.args = [{ type: 'float', value: valueInUnit(found.address, lastN) }];
            if (cue.name === label) next.name = paramLabel(found.address);
            if (outId) next.oscOutId = outId;
          }
          draft.cues[id] = next;
          changed = true;
        }
        return changed || null;
      });
    }
    recLog('●', t('midirec.logLearned', { key: midiKeyLabel(g.key), address: found.address }));
    const waiting = m.waiting;
    m.waiting = [];
    for (const w of waiting) {
      const curve = curveFromResolume(w, found.address);
      if (curve) Object.assign(w, curve);
      flush([w], true);
    }
  }

  /** Ends the key's gesture: learns what it can, writes the final curve. */
  function endGesture(key: string): void {
    const g = running.get(key);
    if (!g) return;
    const clock = recClock();
    running.delete(key);
    batched.delete(g);
    clock.clearTimeout(g.timer);
    clock.clearTimeout(earlyTimers.get(g));
    earlyTimers.delete(g);
    const m = memoOf(key);
    if (g.pts.length) m.lastN = g.pts[g.pts.length - 1].n;
    const cue = cueOf(g.cueId);
    if (!cue || !entryOf(store().clips, g.clipId)) return;
    if (!cue.oscAddress) {
      const pick = pickParam(g);
      if (!pick) {
        if (g.fromZero && g.pts.every((p) => p.n === 0)) {
          dropGesture(g);
          return;
        }
        m.waiting.push(g);
      } else {
        // Learned first: a new cue's argument is the knob's last value, not Resolume's.
        learnFloat(g, pick);
        const curve = curveFromResolume(g, pick.address);
        if (curve) Object.assign(g, curve);
      }
    } else {
      if (g.early && !g.adopted) moveEarly(g);
      const address = cueOf(g.cueId)?.oscAddress ?? '';
      const curve = address ? curveFromResolume(g, address) : null;
      if (curve) Object.assign(g, curve);
    }
    flush([g], true);
  }

  /** A clearly better parameter found after the move replaces the one learned during it. */
  function moveEarly(g: KnobGesture): void {
    const early = g.early as string;
    const scored = scoreParams(g);
    const pick = pickParam(g);
    const earlyScore = scored.find((s) => s.address === early)?.score ?? 0;
    if (!pick || pick.address === early || pick.score <= earlyScore + 1) return;
    const oldLabel = paramLabel(early);
    recWrite((draft) => {
      let changed = false;
      for (const [id, cue] of Object.entries(draft.cues)) {
        if (cue.isFolder || cue.midiKey !== g.key || cue.mode !== 'float' || cue.oscAddress !== early) continue;
        const next: Cue = { ...cue, oscAddress: pick.address };
        if (cue.name === oldLabel) next.name = paramLabel(pick.address);
        if (cue.midiLearn && typeof cue.midiLearn === 'object') {
          next.midiLearn = { ...cue.midiLearn, address: pick.address };
        }
        draft.cues[id] = next;
        changed = true;
      }
      return changed || null;
    });
    g.early = pick.address;
    recLog('●', t('midirec.logLearned', { key: midiKeyLabel(g.key), address: pick.address }));
  }

  /** A control that only sent 0 records nothing: the cut clips come back, its clip goes. */
  function dropGesture(g: KnobGesture): void {
    const wrote = recWrite((draft) => {
      applyPatch(draft.clips, restorePunched(draft.clips, g));
      delete draft.clips[g.clipId];
      return true;
    });
    if (rec.take?.ids.delete(g.clipId)) {
      rec.take.count = Math.max(0, rec.take.count - 1);
      setRecInfo({ count: rec.take.count });
    }
    rec.pass?.ids.delete(g.clipId);
    if (wrote) void store()._pushNative();
  }

  function scheduleFlush(g: KnobGesture): void {
    batched.add(g);
    if (flushTimer !== null) return;
    const clock = recClock();
    const wait = Math.max(0, lastFlushAt + FLUSH_MS - clock.now());
    flushTimer = clock.setTimeout(flushGestures, wait);
  }

  /** Rebuilds the clips of the batched gestures that still run (at most every 50 ms). */
  function flushGestures(): void {
    flushTimer = null;
    lastFlushAt = recClock().now();
    const list = [...batched].filter((g) => running.get(g.key) === g);
    batched.clear();
    if (list.length) flush(list, false);
  }

  /** Writes the clips of some gestures in one store write, cutting older clips they cover. */
  function flush(list: KnobGesture[], final: boolean): void {
    if (!host) return;
    const fps = store().fps;
    const ids: ClipId[] = [];
    let punched = false;
    recWrite((draft) => {
      for (const g of list) {
        const clip = entryOf(draft.clips, g.clipId);
        if (!clip) continue;
        const cue = entryOf(draft.cues, g.cueId);
        const address = cue?.oscAddress ?? '';
        const shape = gestureClip(g, address, final);
        const next: Clip = { ...clip, ...shape, cueId: g.cueId };
        if (final) {
          const ss = g.learn.get(address)?.samples ?? [];
          next.rec = {
            ...(typeof clip.rec === 'object' && clip.rec ? clip.rec : {}),
            float: {
              address,
              n: ss.length,
              from: ss.length ? ss[0].v : null,
              to: ss.length ? ss[ss.length - 1].v : null,
              fromResolume: ss.length > 0,
            },
          };
        }
        draft.clips[g.clipId] = next;
        const patch = punchFloat(draft.clips, g, next, final, fps);
        if (patch.size) punched = true;
        applyPatch(draft.clips, patch);
        ids.push(g.clipId);
      }
      return ids.length ? true : null;
    });
    if (!ids.length) return;
    host.recPrefire(ids);
    if (punched) void store()._pushNative();
    if (final) for (const g of list) host.moveOffSharedLane(g.clipId);
  }

  /**
   * A fresh press that turned out to be a knob: the gesture starts from the press (its frame, time
   * and value); the move that revealed it follows through `knobMove`, which also fires the cue.
   */
  function knobFromPress(ev: RecEvent, key: string, pressN: number, frame: number, at: number): void {
    knobMove(ev, key, pressN, { frame, at, n: pressN }, false);
  }

  /**
   * A cue adopted for a button press of the same key: the key's gestures (running or waiting for an
   * address) write their clips into the show cue from now on. Their clips were moved with the take.
   */
  function knobRepoint(from: CueId, to: CueId): void {
    if (from === to) return;
    for (const g of running.values()) {
      if (g.cueId !== from) continue;
      g.cueId = to;
      g.adopted = true;
    }
    for (const m of memo.values()) for (const w of m.waiting) if (w.cueId === from) w.cueId = to;
  }

  /** Disarming ends every gesture at once. */
  function endAllGestures(): void {
    for (const key of [...running.keys()]) endGesture(key);
  }

  /** Arming and disarming start afresh. */
  function resetKnobs(): void {
    const clock = recClock();
    for (const g of running.values()) clock.clearTimeout(g.timer);
    for (const h of earlyTimers.values()) clock.clearTimeout(h);
    clock.clearTimeout(flushTimer);
    running.clear();
    memo.clear();
    batched.clear();
    earlyTimers.clear();
    flushTimer = null;
    lastFlushAt = Number.NEGATIVE_INFINITY;
  }

  /** Plugs the knob recorder into the MIDI entry. */
  function registerKnobHooks(): void {
    recHooks.knobMove = (ev, key, value) => knobMove(ev, key, value);
    recHooks.knobRunning = knobRunning;
    recHooks.knobFromPress = knobFromPress;
    recHooks.beforeDisarm.add(endAllGestures);
    recHooks.resets.add(resetKnobs);
  }

  return {
    setKnobHost,
    knobGesture,
    knobRunning,
    knobLearning,
    knobMove,
    knobSample,
    endGesture,
    flushGestures,
    knobFromPress,
    knobRepoint,
    endAllGestures,
    resetKnobs,
    registerKnobHooks,
  };
}

export type RecKnobRun = ReturnType<typeof createKnobRun>;
