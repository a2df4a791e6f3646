// Press, growth while held, release and the judgement of Trigger or Piano from Resolume's
// reports (or the hold time when Resolume said nothing).
import { parseClipConnect } from '../model/helpers';
import { entryOf } from '../model/maps';
import { say } from '../model/texts';
import type { Clip, ClipId, Cue, CueId, OscArg } from '../model/types';
import { fitBeforeNext, MAX_HELD_SECS, oneSecond, pickRecLane, type RecRecord } from './core-record';
import { putFolder, recLog, recWrite, store, type RecCore } from './core-state';
import { midiKeyLabel } from './labels';
import type { ClipRec, HeldPress, PressRecord, RecEvent } from './types';

export const HOLD_MS = 500;

export const GROW_MS = 150;

export const JUDGE_AFTER_MS = 260;

export function clipRecOf(clip: Clip | undefined): ClipRec {
  return clip && clip.rec && typeof clip.rec === 'object' ? (clip.rec as ClipRec) : {};
}

/** Merges into a clip's rec summary (nothing when the clip is gone). */
export function mergeClipRec(clipId: ClipId, patch: Partial<ClipRec>, more: Partial<Clip> = {}): void {
  recWrite((d) => {
    const clip = entryOf(d.clips, clipId);
    if (!clip) return null;
    d.clips[clipId] = { ...clip, ...more, rec: { ...clipRecOf(clip), ...patch } };
    return true;
  });
}

function isParamCue(cue: Cue | undefined): boolean {
  return cue?.midiLearn?.kind === 'param';
}

function baseKey(key: string): string {
  const at = key.indexOf('@');
  return at < 0 ? key : key.slice(0, at);
}

/** Fires a recorded cue the way playback would (press, let-go or a Float value). */
export function fireRecCue(cueId: CueId, down: boolean, value?: number): void {
  const state = store();
  const cue = entryOf(state.cues, cueId);
  if (!cue || !cue.oscAddress) return;
  let args: OscArg[] | null = null;
  if (cue.mode === 'float') args = [{ type: 'float', value: value ?? 0 }];
  else if (cue.mode === 'hold' && down) args = cue.args.length ? cue.args : [{ type: 'int', value: 1 }];
  else if (cue.mode === 'hold') args = cue.upArgs?.length ? cue.upArgs : [{ type: 'int', value: 0 }];
  else if (down) args = cue.args;
  if (!args) return;
  // A let-go sends only the release: the cue's extra messages belong to its press.
  state.fireCue(down ? { ...cue, args } : { ...cue, args, more: [] });
}

export interface PressOptions {
  name?: string;
  label?: string;
  color?: string;
  plKey?: string;
}

function setDuration(clipId: ClipId, length: number, fit = false): void {
  recWrite((d) => {
    const clip = entryOf(d.clips, clipId);
    if (!clip) return null;
    const dur = fit ? fitBeforeNext(Object.values(d.clips), clip, length) : Math.max(1, length);
    if (dur === clip.durationFrames) return null;
    d.clips[clipId] = { ...clip, durationFrames: dur };
    return true;
  });
}

export function clipBase(address: string): string | null {
  const a = address.toLowerCase();
  if (a.endsWith('/connect')) return a.slice(0, -'/connect'.length);
  if (a.endsWith('/connected')) return a.slice(0, -'/connected'.length);
  return null;
}

/** A clip that overlaps a clip of another cue on its lane moves to a lane of its own. */
export function moveOffSharedLane(clipId: ClipId): void {
  recWrite((d) => {
    const clip = entryOf(d.clips, clipId);
    if (!clip) return null;
    const end = clip.startFrame + clip.durationFrames;
    const others = Object.values(d.clips).filter((c) => c.folderId === clip.folderId && c.id !== clip.id);
    const shares = others.some(
      (c) =>
        c.track === clip.track &&
        c.cueId !== clip.cueId &&
        c.startFrame < end &&
        c.startFrame + c.durationFrames > clip.startFrame,
    );
    if (!shares) return null;
    const folder = d.folders.find((f) => f.id === clip.folderId);
    if (!folder) return null;
    const lane = pickRecLane(folder, others, clip.cueId ?? '', clip.startFrame, clip.durationFrames, false);
    if (!lane || lane.track.id === clip.track) return null;
    if (lane.isNew) putFolder(d, { ...folder, tracks: [...folder.tracks, lane.track] });
    d.clips[clip.id] = { ...clip, track: lane.track.id };
    return true;
  });
}

/** Presses and releases of keys in one session: held clips, their growth and the release judgement. */
export function createPress(core: RecCore, record: RecRecord) {
  const { rec, recHooks, recClock, recNow, consumeAddress, rememberOwnSend } = core;
  const { recordClip, recPrefire } = record;

  /** A button press of a key: records its clip and keeps it held until its release. */
  function pressKey(ev: RecEvent, key: string, o: PressOptions = {}): HeldPress | null {
    const state = store();
    const now = recNow();
    const prev = rec.held.get(key);
    if (prev && ev.at - prev.atx < 80) return null;
    const existing = Object.values(state.cues).find((c) => !c.isFolder && c.midiKey === key);
    if (existing && rec.pass) {
      for (const id of rec.pass.ids) {
        const c = entryOf(state.clips, id);
        if (c && c.cueId === existing.id && Math.abs(c.startFrame - Math.round(ev.frame)) <= 1) return null;
      }
    }
    const pad = state.midiRec.pad;
    const mode = existing ? undefined : pad === 'hold' ? 'hold' : 'trigger';
    const label = o.label ?? midiKeyLabel(key);
    const made = recordClip(ev, { key, name: o.name ?? label, color: o.color, label, mode, plKey: o.plKey });
    if (!made) return null;
    const cue = entryOf(store().cues, made.cueId);
    if (!cue) return null;
    const resDoes = !!cue.midiLearn?.map || !!recHooks.resolumeActsOn?.(ev.port);
    const h: HeldPress = {
      clipId: made.clipId,
      cueId: made.cueId,
      start: made.start,
      folderId: made.folderId,
      at: now,
      atx: ev.at,
      auto: !existing && pad === 'auto',
      forced: !existing && pad !== 'auto',
      fresh: made.fresh,
      val: ev.val,
      stopped: ev.stopped,
      resDoes,
      // mapClip and cycle belong to the map recorder, which marks its own held presses.
    };
    if (ev.kind !== 'pc') {
      rec.held.set(key, h);
      startGrowth();
    }
    let press: PressRecord | null = null;
    if (!isParamCue(cue) && !cue.midiLearn?.map) {
      press = {
        key,
        clipId: made.clipId,
        cueId: made.cueId,
        a: cue.oscAddress.toLowerCase(),
        at: ev.at,
        ev,
        h: ev.kind === 'pc' ? null : h,
        comps: new Map(),
        ...(ev.kind === 'pc' ? { relAt: ev.at, heldFor: 250 } : {}),
      };
      h.press = press;
      rec.presses.push(press);
      dropOldPresses(ev.at);
    }
    const address = cue.oscAddress;
    if (address) {
      consumeAddress(address);
      rememberOwnSend(address, 3000, true);
      recHooks.consumePending?.(address);
      const a = address.toLowerCase();
      for (const other of rec.presses) {
        if (other === press) continue;
        for (const [ca, comp] of other.comps) {
          if (ca === a && Math.abs(comp.at - ev.at) <= 300) {
            recClock().clearTimeout(comp.timer);
            other.comps.delete(ca);
          }
        }
      }
      if (press) recHooks.adoptPendingCompanions?.(press);
      if (isParamCue(cue)) recHooks.readParamPress?.(ev, key, made.clipId, made.cueId, ev.at);
      else {
        const seen = recHooks.echoSeen?.(address, ev.at - 300) ?? false;
        mergeClipRec(made.clipId, { press: { address, value: 1, type: 'int', seen } });
        if (!seen) rec.awaiting.set(a, { clipId: made.clipId, at: ev.at });
      }
      if (state.midiRec.fire && !resDoes) fireRecCue(made.cueId, true);
      if (cue.midiLearn?.chord) recHooks.verifyChord?.(ev, key, press, made.clipId, made.cueId);
      return h;
    }
    recHooks.openLearn?.(ev, key, press, made.clipId, made.cueId);
    return h;
  }

  function dropOldPresses(now: number): void {
    rec.presses = rec.presses.filter((p) => now - p.at <= 3000 || p.comps.size > 0);
  }

  function startGrowth(): void {
    if (rec.growTimer !== null) return;
    rec.growTimer = recClock().setInterval(growHeldClips, GROW_MS);
  }

  /** Lengthens the clips of held hold cues and auto presses as the key stays down. */
  function growHeldClips(): void {
    if (rec.held.size === 0) {
      recClock().clearInterval(rec.growTimer);
      rec.growTimer = null;
      return;
    }
    const state = store();
    const fps = state.fps || 30;
    const now = recNow();
    const grown: ClipId[] = [];
    recWrite((d) => {
      for (const h of rec.held.values()) {
        const cue = entryOf(d.cues, h.cueId);
        const clip = entryOf(d.clips, h.clipId);
        if (!cue || !clip || (cue.mode !== 'hold' && !h.auto)) continue;
        const ph = d.state.playingFolderId === h.folderId ? d.state.currentFrame : null;
        const len = h.stopped || ph === null ? Math.round(((now - h.atx) * fps) / 1000) + 2 : ph - h.start + 2;
        if (len > clip.durationFrames && len < MAX_HELD_SECS * fps) {
          d.clips[clip.id] = { ...clip, durationFrames: len };
          if (cue.mode === 'hold') grown.push(clip.id);
        }
      }
      return true;
    });
    recPrefire(grown);
  }

  /** The let-go of a key. */
  function releasePress(key: string, ev: RecEvent): void {
    const h = rec.held.get(key);
    if (!h) return;
    rec.held.delete(key);
    const state = store();
    const fps = state.fps || 30;
    const clip = entryOf(state.clips, h.clipId);
    const elapsed = Math.round(((ev.at - h.atx) * fps) / 1000);
    let releaseFrame: number;
    if (ev.running && !ev.stopped && !h.stopped && ev.folder === h.folderId) releaseFrame = Math.round(ev.frame);
    else if (ev.stopped || h.stopped) releaseFrame = h.start + elapsed;
    else releaseFrame = h.start + (clip?.durationFrames ?? oneSecond(fps));
    const heldLen = Math.max(releaseFrame - h.start, Math.round(fps / 4));
    rec.heldLen.set(h.clipId, heldLen);
    if (h.press) {
      h.press.relAt = ev.at;
      h.press.heldFor = ev.at - h.atx;
      recHooks.companionsReleased?.(h.press);
    }
    const cue = entryOf(state.cues, h.cueId);
    if (cue?.mode === 'hold') {
      setDuration(h.clipId, heldLen);
      recPrefire([h.clipId]);
      if (state.midiRec.fire && !h.resDoes) {
        fireRecCue(h.cueId, false);
        h.letGoSent = true;
      }
    } else if (h.auto && clip && heldLen > clip.durationFrames) setDuration(h.clipId, heldLen);
    recClock().setTimeout(() => judgeRelease(key, h, heldLen, ev.at), JUDGE_AFTER_MS);
  }

  /** Piano or Trigger from Resolume's connected reports of the clip (none: null). */
  function pianoByState(address: string, pressAt: number, releaseAt: number): 'piano' | 'trigger' | null {
    const base = clipBase(address);
    if (!base) return null;
    const r = recHooks.lastState?.(base, pressAt - 150) ?? null;
    if (!r) return null;
    return r.v <= 1 && r.at >= releaseAt - 30 ? 'piano' : 'trigger';
  }

  function reportsExpected(h: HeldPress, address: string, releaseAt: number, seen: boolean): boolean {
    const now = recNow();
    const base = clipBase(address);
    const r = base ? (recHooks.lastState?.(base, h.atx - 150) ?? null) : null;
    if (!r) {
      if (seen && now - rec.lastStateAt > 30000) return false;
      return !!h.mapClip || now - rec.lastRecOscAt < 30000;
    }
    return r.v >= 2 && r.at > releaseAt + 30 && now - r.at < 250;
  }

  function judgeRelease(key: string, h: HeldPress, heldLength: number, releaseAt: number): void {
    const clock = recClock();
    const now = recNow();
    const again = (ms: number): void => {
      clock.setTimeout(() => judgeRelease(key, h, heldLength, releaseAt), Math.max(0, ms));
    };
    const until = recHooks.learnUntil?.(h.clipId) ?? null;
    if (until !== null && now < until + 40) return again(until + 40 - now);
    const state = store();
    const clip = entryOf(state.clips, h.clipId);
    const cue = clip ? entryOf(state.cues, clip.cueId) : undefined;
    if (!clip || !cue) return;
    const r0 = clipRecOf(clip);
    const param = isParamCue(cue);
    if (param && !r0.press && now < h.atx + 490) return again(h.atx + 490 - now);
    const address = cue.oscAddress;
    const fps = state.fps || 30;

    let by: 'piano' | 'trigger' | null = null;
    let release: ClipRec['release'];
    if (param && address) {
      const pv = r0.press?.seen && typeof r0.press.value === 'number' ? r0.press.value : undefined;
      const evs = recHooks.paramEvents?.(address, releaseAt - 30, releaseAt + 260) ?? [];
      const moved = pv === undefined ? evs[0] : evs.find((e) => Math.abs(e.value - pv) > 0.000001);
      if (moved && (pv !== undefined || evs.length > 0)) {
        by = 'piano';
        release = { address, value: moved.value, type: r0.press?.type ?? 'float' };
      } else if (pv !== undefined) by = 'trigger';
    } else if (address) {
      const connect = h.auto && !!parseClipConnect(address) && now - releaseAt < 3000;
      if (connect && reportsExpected(h, address, releaseAt, !!r0.press?.seen)) return again(100);
      by = pianoByState(address, h.atx, releaseAt);
    }

    const label = midiKeyLabel(key);
    let piano = cue.mode === 'hold';
    let rule: ClipRec['rule'];
    if (h.auto && cue.mode === 'trigger') {
      const heldMs = releaseAt - h.atx;
      piano = by === 'piano' || (by === null && heldMs >= HOLD_MS && !h.mapClip);
      rule = by !== null ? (param ? 'param' : 'state') : 'time';
      const line = by === 'piano' ? 'midirec.logStatePiano' : 'midirec.logStateTrigger';
      if (by !== null) recLog('·', say(line, { key: label }));
    } else rule = h.forced ? 'pad' : 'cue';

    const length = piano ? heldLength : oneSecond(fps);
    const patch: Partial<ClipRec> = { held: heldLength, by, rule };
    if (release) patch.release = release;
    if (!param && by !== null) patch.stopped = by === 'piano';
    recWrite((d) => {
      const c = entryOf(d.clips, h.clipId);
      if (!c) return null;
      const next: Clip = { ...c, rec: { ...clipRecOf(c), ...patch } };
      if (release) next.upArgs = [{ type: release.type, value: release.value } as OscArg];
      if (length >= 1 && length <= MAX_HELD_SECS * fps) {
        next.durationFrames = fitBeforeNext(Object.values(d.clips), c, length);
      }
      d.clips[c.id] = next;
      if (piano && cue.mode === 'trigger') {
        for (const k of Object.values(d.cues)) {
          if (k.isFolder || k.mode !== 'trigger' || !k.midiKey || baseKey(k.midiKey) !== baseKey(key)) continue;
          d.cues[k.id] = param
            ? { ...k, mode: 'hold', ...(release ? { upArgs: next.upArgs } : {}) }
            : { ...k, mode: 'hold', args: [{ type: 'int', value: 1 }] };
        }
      }
      if (h.mapClip && by !== null) {
        for (const k of Object.values(d.cues)) {
          if (k.isFolder || k.midiKey !== key || !k.midiLearn) continue;
          d.cues[k.id] = { ...k, midiLearn: { ...k.midiLearn, style: by } };
        }
      }
      return true;
    });
    if (piano && cue.mode === 'trigger') recLog('●', say('midirec.logPiano', { key: label }));
    moveOffSharedLane(h.clipId);
    const after = entryOf(store().cues, cue.id);
    if (after?.mode === 'hold') {
      recPrefire([h.clipId]);
      if (state.midiRec.fire && !h.letGoSent && !h.resDoes) {
        fireRecCue(cue.id, false);
        h.letGoSent = true;
      }
    }
  }

  return { pressKey, growHeldClips, releasePress, pianoByState, judgeRelease };
}

export type RecPress = ReturnType<typeof createPress>;
