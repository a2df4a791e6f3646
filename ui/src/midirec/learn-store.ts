// What learning from Resolume's reports writes into the show: a key's learned address or
// parameter, a cue of the show re-used for a key, companion clips and clips Resolume triggered
// by itself. The decisions are made in ./learn; this file only applies them to the store.
import { fromNormalized, oscAddressSpec } from '../catalogue/addressSpec';
import { folderPlayhead } from '../model/helpers';
import { entryOf } from '../model/maps';
import { say } from '../model/texts';
import type { Clip, ClipId, Cue, CueId, Folder, OscArg, OscArgType } from '../model/types';
import { oscWait } from '../oscnet/oscWait';
import { slotLabel } from '../oscnet/slotLabel';
import { moveOffSharedLane } from './core-press';
import { fitBeforeNext, oneSecond, type RecRecord } from './core-record';
import { deleteClips } from './core-replace';
import { recLog, recWrite, store, type RecCore, type RecDraft } from './core-state';
import type { RecKnobRun } from './knobRun';
import { midiKeyLabel, outFor, paramLabel } from './labels';
import type { LearnHost, LearnWindow, ParamEvent, RecLearn, ResTrigger, WindowMember } from './learn';
import { layerOf } from './learn';
import type { RecResolumeMap } from './resolumeMap';
import type { ClipRec, CompanionRef, PressRecord, RecEvent } from './types';

const same = (a: string | undefined, b: string | undefined) => !!a && !!b && a.toLowerCase() === b.toLowerCase();
const INT_ONE: OscArg[] = [{ type: 'int', value: 1 }];

function cuesOf(d: Pick<RecDraft, 'cues'>, folder: Folder | undefined): Cue[] {
  if (!folder) return [];
  const out: Cue[] = [];
  for (const id of folder.children) {
    const c = entryOf(d.cues, id);
    if (c && !c.isFolder) out.push(c as Cue);
  }
  return out;
}

function folderOfClip(d: RecDraft, clipId: ClipId): Folder | undefined {
  const clip = entryOf(d.clips, clipId);
  const id = clip?.folderId ?? d.state.activeFolderId;
  return d.folders.find((f) => f.id === id);
}

function mergeRec(d: RecDraft, clipId: ClipId, patch: Partial<ClipRec>, extra: Partial<Clip> = {}): boolean {
  const clip = entryOf(d.clips, clipId);
  if (!clip) return false;
  const old = (clip.rec && typeof clip.rec === 'object' ? clip.rec : {}) as ClipRec;
  d.clips[clipId] = { ...clip, ...extra, rec: { ...old, ...patch } };
  return true;
}

function baseKey(key: string): string {
  const at = key.indexOf('@');
  return at < 0 ? key : key.slice(0, at);
}

/** A parameter report in the unit its address uses. */
export function paramValue(found: Pick<ParamEvent, 'address' | 'value' | 'type'>): {
  value: number | boolean;
  type: OscArgType;
} {
  if (found.type === 'int') return { value: Math.round(found.value), type: 'int' };
  if (found.type === 'bool') return { value: found.value >= 0.5, type: 'bool' };
  const v = fromNormalized(oscAddressSpec(found.address).value, found.value);
  return { value: Math.round(v * 1e4) / 1e4, type: 'float' };
}

const NO_ADDRESSES: ReadonlySet<string> = new Set();

/** What one session's reporting side writes into the show. */
export function createLearnStore(
  core: RecCore,
  parts: { record: RecRecord; knobs: RecKnobRun; learn: RecLearn; map: RecResolumeMap },
) {
  const { rec, recHooks } = core;
  const { recordClip, recPrefire } = parts.record;
  const { knobLearning, knobRepoint, knobSample } = parts.knobs;
  const { installLearn } = parts.learn;
  const { inMapPressWindow } = parts.map;

  /** Clip durations after a cue change: held length for hold, unchanged for Float, else one second. */
  function refit(d: RecDraft, cue: Cue, clipIds: Iterable<ClipId>): void {
    const fps = d.state.fps;
    for (const id of clipIds) {
      const clip = entryOf(d.clips, id);
      if (!clip || clip.cueId !== cue.id) continue;
      if (cue.mode === 'float') continue;
      if ([...rec.held.values()].some((h) => h.clipId === id)) continue;
      const len = cue.mode === 'hold' ? (rec.heldLen.get(id) ?? clip.durationFrames) : oneSecond(fps);
      const dur = fitBeforeNext(Object.values(d.clips), clip, len);
      if (dur !== clip.durationFrames) d.clips[id] = { ...clip, durationFrames: dur };
    }
  }

  function takeClipsOf(d: RecDraft, cueIds: ReadonlySet<CueId>): ClipId[] {
    const ids: ClipId[] = [];
    for (const id of rec.take?.ids ?? []) {
      const clip = entryOf(d.clips, id);
      if (clip?.cueId && cueIds.has(clip.cueId)) ids.push(id);
    }
    return ids;
  }

  /** Re-uses the folder's other cue with this address for the key's recorded clips. */
  function adoptShowCue(key: string, cueId: CueId, address: string): CueId | null {
    const adopted = recWrite((d) => {
      const first = Object.values(d.clips).find((c) => c.cueId === cueId);
      const folder = first ? folderOfClip(d, first.id) : d.folders.find((f) => f.id === d.state.activeFolderId);
      const others = cuesOf(d, folder).filter((c) => c.id !== cueId && same(c.oscAddress, address));
      const target = others.find((c) => !c.midiKey) ?? others.find((c) => c.midiKey === key) ?? others[0];
      if (!target) return null;
      const moved: ClipId[] = [];
      for (const id of rec.take?.ids ?? []) {
        const clip = entryOf(d.clips, id);
        if (!clip || clip.cueId !== cueId) continue;
        d.clips[id] = { ...clip, cueId: target.id, color: target.color, name: target.name };
        moved.push(id);
      }
      let cue = target;
      if (!cue.midiKey) cue = { ...cue, midiKey: key, ...(cue.recMade ? {} : { recAdopted: true }) };
      d.cues[cue.id] = cue;
      refit(d, cue, moved);
      if (!Object.values(d.clips).some((c) => c.cueId === cueId) && folder) {
        delete d.cues[cueId];
        const i = d.folders.findIndex((f) => f.id === folder.id);
        if (i >= 0) d.folders[i] = { ...d.folders[i], children: d.folders[i].children.filter((c) => c !== cueId) };
      }
      return { cue, moved };
    });
    if (!adopted) return null;
    for (const h of rec.held.values()) {
      if (h.cueId === cueId) {
        h.cueId = adopted.cue.id;
        h.auto = false;
      }
    }
    for (const p of rec.presses) if (p.cueId === cueId) p.cueId = adopted.cue.id;
    knobRepoint(cueId, adopted.cue.id);
    for (const id of adopted.moved) moveOffSharedLane(id);
    recPrefire(adopted.moved);
    recLog('●', say('midirec.logAdopted', { key: midiKeyLabel(key), name: adopted.cue.name }));
    return adopted.cue.id;
  }

  /** Clips of the take get follow when the address connects a Resolume clip or column. */
  function followTakeClips(d: RecDraft, cueIds: ReadonlySet<CueId>): void {
    if (!d.state.midiRec.follow) return;
    for (const id of takeClipsOf(d, cueIds)) {
      const clip = entryOf(d.clips, id);
      const cue = clip ? entryOf(d.cues, clip.cueId) : undefined;
      if (!clip || !cue || cue.isFolder || cue.mode === 'float') continue;
      const address = String(cue.oscAddress);
      if (clip.follow || !/\/(?:clips|columns)\/\d+\/connect$/i.test(address)) continue;
      const secs = oscWait.cachedClipSecs(address);
      d.clips[id] = { ...clip, follow: true, followAuto: true, ...(secs != null ? { followSecs: secs } : {}) };
    }
  }

  function learnTrigger(m: WindowMember, address: string, from: string, chord: boolean): void {
    const state = store();
    const clip = entryOf(state.clips, m.clipId);
    const folder = state.folders.find((f) => f.id === (clip?.folderId ?? state.activeFolderId));
    const inFolder = folder
      ? cuesOf(state, folder).find((c) => c.id !== m.cueId && same(c.oscAddress, address))
      : undefined;
    if (inFolder) {
      const id = adoptShowCue(m.key, m.cueId, address);
      if (id) recWrite((d) => (followTakeClips(d, new Set([id])), true));
      return;
    }
    const label = midiKeyLabel(m.key);
    recWrite((d) => {
      const shown = Object.values(d.cues).find((c) => !c.isFolder && same((c as Cue).oscAddress, address)) as
        | Cue
        | undefined;
      const changed = new Set<CueId>();
      for (const c of Object.values(d.cues)) {
        if (c.isFolder) continue;
        const cue = c as Cue;
        if (cue.midiKey !== m.key || cue.oscAddress) continue;
        const name = cue.name === label ? slotLabel(address) || cue.name : cue.name;
        const outId = outFor(d.state, from);
        d.cues[cue.id] = {
          ...cue,
          oscAddress: address,
          args: shown ? shown.args : INT_ONE,
          mode: shown ? shown.mode : cue.mode === 'hold' ? 'hold' : 'trigger',
          name: shown ? shown.name : name,
          color: shown ? shown.color : cue.color,
          ...(shown?.oscOutId ? { oscOutId: shown.oscOutId } : outId ? { oscOutId: outId } : {}),
          midiLearn: { kind: 'event', address, chord },
        };
        changed.add(cue.id);
      }
      if (changed.size === 0) return null;
      for (const id of takeClipsOf(d, changed)) {
        const cl = entryOf(d.clips, id);
        const cue = cl ? entryOf(d.cues, cl.cueId) : undefined;
        if (cl && cue) d.clips[id] = { ...cl, name: cue.name, color: cue.color };
      }
      if (shown) {
        for (const h of rec.held.values()) if (changed.has(h.cueId)) h.auto = false;
        for (const id of changed) refit(d, entryOf(d.cues, id) as Cue, takeClipsOf(d, new Set([id])));
      }
      followTakeClips(d, changed);
      return true;
    });
    recLog('●', say('midirec.logLearned', { key: label, address }));
  }

  function learnParam(m: WindowMember, found: ParamEvent): void {
    const { value, type } = paramValue(found);
    const args: OscArg[] = [{ type, value }];
    const state = store();
    const clip = entryOf(state.clips, m.clipId);
    const folder = state.folders.find((f) => f.id === (clip?.folderId ?? state.activeFolderId));
    const inFolder = folder
      ? cuesOf(state, folder).find((c) => c.id !== m.cueId && same(c.oscAddress, found.address))
      : undefined;
    const learn = { kind: 'param', address: found.address, type };
    if (inFolder) {
      const id = adoptShowCue(m.key, m.cueId, found.address);
      if (id) {
        recWrite((d) => {
          const cue = entryOf(d.cues, id);
          if (!cue || cue.isFolder || (cue as Cue).midiLearn) return null;
          d.cues[id] = { ...(cue as Cue), midiLearn: learn };
          return true;
        });
      }
    } else {
      const label = midiKeyLabel(m.key);
      recWrite((d) => {
        for (const c of Object.values(d.cues)) {
          if (c.isFolder) continue;
          const cue = c as Cue;
          if (cue.midiKey !== m.key || cue.oscAddress) continue;
          const outId = outFor(d.state, found.from);
          d.cues[cue.id] = {
            ...cue,
            oscAddress: found.address,
            args,
            mode: cue.mode === 'hold' ? 'hold' : 'trigger',
            name: cue.name === label ? paramLabel(found.address) : cue.name,
            ...(outId ? { oscOutId: outId } : {}),
            midiLearn: learn,
          };
        }
        return true;
      });
    }
    recWrite((d) =>
      mergeRec(d, m.clipId, { press: { address: found.address, value, type, seen: true } }, { args }) || null,
    );
    recLog('●', say('midirec.logLearned', { key: midiKeyLabel(m.key), address: found.address }));
  }

  /** A chord-learned key pressed again: keep, or swap with the chord partner that holds the address. */
  function verifyChord(w: LearnWindow, picked: ResTrigger | null): void {
    if (!picked || !w.verify) return;
    const oldA = w.verify;
    const key = w.key;
    if (same(picked.address, oldA)) {
      recWrite((d) => {
        for (const c of Object.values(d.cues)) {
          const cue = c as Cue;
          if (!c.isFolder && cue.midiKey === key && cue.midiLearn?.chord) {
            d.cues[cue.id] = { ...cue, midiLearn: { ...cue.midiLearn, chord: false } };
          }
        }
        return true;
      });
      return;
    }
    const newA = picked.address;
    recWrite((d) => {
      for (const c of Object.values(d.cues)) {
        if (c.isFolder) continue;
        const cue = c as Cue;
        if (cue.midiKey === key && same(cue.oscAddress, oldA)) {
          const name = cue.name === slotLabel(oldA) ? slotLabel(newA) || cue.name : cue.name;
          const midiLearn = { ...(cue.midiLearn ?? { kind: 'event' }), address: newA, chord: false };
          d.cues[cue.id] = { ...cue, oscAddress: newA, name, midiLearn };
        } else if (cue.midiKey !== key && cue.midiLearn?.chord && same(cue.oscAddress, newA)) {
          const name = cue.name === slotLabel(newA) ? slotLabel(oldA) || cue.name : cue.name;
          d.cues[cue.id] = { ...cue, oscAddress: oldA, name, midiLearn: { ...cue.midiLearn, address: oldA } };
        }
      }
      mergeRec(d, w.clipId, { press: { address: newA, value: 1, type: 'int', seen: true } });
      return true;
    });
    recLog('●', say('midirec.logLearned', { key: midiKeyLabel(key), address: newA }));
  }

  /** The show position a rec-osc record lands at; a stopped show counts as a stopped press. */
  function eventOf(r: ResTrigger): RecEvent {
    const s = store();
    const running = r.ev.running === true;
    const folder = running ? (r.ev.folder ?? null) : s.activeFolderId;
    const frame = running ? (r.ev.frame ?? 0) : folder ? folderPlayhead(s, folder) : 0;
    rec.lastPressId = Math.max(rec.lastPressId + 1, Date.now());
    return {
      kind: 'on',
      ch: 0,
      num: 0,
      val: 0,
      port: '',
      frame,
      folder,
      running: true,
      stopped: !running,
      at: r.at,
      press: rec.lastPressId,
    };
  }

  function recordResolumeTrigger(r: ResTrigger, name: string): void {
    const outId = outFor(store(), r.from);
    const made = recordClip(eventOf(r), {
      address: r.address,
      name,
      label: `Resolume ${name}`,
      ...(outId ? { oscOutId: outId } : {}),
    });
    if (made) recWrite((d) => mergeRec(d, made.clipId, { src: 'resolume' }) || null);
  }

  function recordCompanion(p: PressRecord, comp: CompanionRef, name: string, piano: boolean | null): void {
    const s = store();
    const pressClip = entryOf(s.clips, p.clipId);
    const pressCue = entryOf(s.cues, p.cueId) as Cue | undefined;
    if (!pressClip) return;
    const isPiano = piano ?? pressCue?.mode === 'hold';
    const sameLayer = layerOf(comp.address) !== null && layerOf(comp.address) === layerOf(p.a);
    const held = rec.heldLen.get(p.clipId);
    const dur = isPiano ? Math.max(1, held ?? oneSecond(s.fps)) : oneSecond(s.fps);
    const late = sameLayer && !isPiano && pressCue?.mode === 'hold' ? 1 : 0;
    const outId = outFor(s, comp.from);
    const made = recordClip(
      { ...p.ev, frame: pressClip.startFrame + late },
      {
        address: comp.address,
        name,
        label: `${midiKeyLabel(baseKey(p.key))} + ${name}`,
        dur,
        ...(outId ? { oscOutId: outId } : {}),
      },
    );
    if (!made) return;
    recWrite((d) => {
      const by = piano === null ? null : piano ? 'piano' : 'trigger';
      mergeRec(d, made.clipId, { comp: p.key, by }, sameLayer ? { after: p.clipId } : {});
      const cue = entryOf(d.cues, made.cueId) as Cue | undefined;
      if (isPiano && cue && !cue.isFolder && cue.mode === 'trigger') {
        d.cues[cue.id] = { ...cue, mode: 'hold', args: INT_ONE };
      }
      return true;
    });
  }

  function markPressSeen(clipId: ClipId): void {
    recWrite((d) => {
      const clip = entryOf(d.clips, clipId);
      const press = (clip?.rec as ClipRec | undefined)?.press;
      if (!press || press.seen) return null;
      return mergeRec(d, clipId, { press: { ...press, seen: true } }) || null;
    });
  }

  function markMissing(clipId: ClipId): void {
    recWrite((d) => mergeRec(d, clipId, { missing: true }) || null);
  }

  function paramPressRead(clipId: ClipId, cueId: CueId, found: ParamEvent | null): void {
    if (found) {
      const { value, type } = paramValue(found);
      const press = { address: found.address, value, type, seen: true };
      recWrite((d) => mergeRec(d, clipId, { press }, { args: [{ type, value }] }) || null);
      return;
    }
    const cue = entryOf(store().cues, cueId) as Cue | undefined;
    if (cue && !cue.isFolder && cue.midiLearn?.cycle && !(cue.args?.length > 0)) deleteClips([clipId]);
    else markMissing(clipId);
  }

  /** The store side of the reporting module; the press side lends the rest. */
  function storeLearnHost(
    rest: Pick<
      LearnHost,
      'follower' | 'ownAddresses' | 'isTempoSync' | 'knobLearning' | 'knobSample' | 'inMapPressWindow'
    >,
  ): LearnHost {
    return {
      ...rest,
      armed: () => store().midiRec.armed,
      oscOn: () => store().midiRec.osc,
      learnTrigger,
      learnParam,
      verifyChord,
      markPressSeen,
      markMissing,
      clipExists: (id) => entryOf(store().clips, id) !== undefined,
      recordResolumeTrigger,
      recordCompanion,
      logCompFlash: (p, slot) => recLog('·', say('midirec.logCompFlash', { key: midiKeyLabel(p.key), slot })),
      cueAddress: (id) => {
        const cue = entryOf(store().cues, id) as Cue | undefined;
        return cue && !cue.isFolder ? cue.oscAddress : '';
      },
      paramPressRead,
    };
  }

  /**
   * Plugs the reporting side into the press side (called once by the session's start; `follower`
   * is the backup test). Companion programs have no addresses until they are linked.
   */
  function registerLearnHooks(follower: () => boolean): void {
    installLearn(
      storeLearnHost({
        follower,
        ownAddresses: () => recHooks.companionLearn?.ownAddresses() ?? NO_ADDRESSES,
        isTempoSync: (a) => recHooks.companionLearn?.isTempoSync(a) ?? false,
        knobLearning,
        knobSample,
        inMapPressWindow,
      }),
    );
  }

  return {
    adoptShowCue,
    learnTrigger,
    learnParam,
    verifyChord,
    recordResolumeTrigger,
    recordCompanion,
    markPressSeen,
    markMissing,
    paramPressRead,
    storeLearnHost,
    registerLearnHooks,
  };
}

export type RecLearnStore = ReturnType<typeof createLearnStore>;
