// Recording a key that Resolume's own MIDI map drives: every target the key has there becomes a
// cue of the right kind (hold, toggle, set, cycle, knob range or trigger), and Resolume's answers
// to the press are never recorded again as clips of their own.

import { t } from '../i18n';
import { makeCue } from '../model/constructors';
import { entryOf } from '../model/maps';
import type { ClipId, Cue, CueMode, MidiLearn, OscArg } from '../model/types';
import { slotLabel } from '../oscnet/slotLabel';
import type { TimerHandle } from './clock';
import type { RecPress } from './core-press';
import { cuesOfFolder, targetFolder, type RecRecord } from './core-record';
import { deleteClips } from './core-replace';
import { recLog, recWrite, store, type RecCore, type RecDraft } from './core-state';
import { knobValue } from './knob';
import { midiKeyLabel, paramLabel, recColor } from './labels';
import { clipBase, layerOf, type RecLearn } from './learn';
import { ANSWERS_BEFORE_MS, mapTargets, subKey, type MapTarget, type RecResolumeMap } from './resolumeMap';
import type { RecEvent } from './types';

/** How a target's cue is made when the folder has none for it. */
export interface MapCueDefaults {
  mode: CueMode;
  args: OscArg[];
  upArgs?: OscArg[];
  midiLearn: MidiLearn;
}

const int = (value: number): OscArg => ({ type: 'int', value });

/** The cue a target records into by default; a toggle sends what turns the parameter over. */
export function mapDefaults(target: MapTarget, lastValue: number | undefined): MapCueDefaults {
  const param = (extra: Partial<MidiLearn> = {}): MidiLearn => ({
    kind: 'param',
    address: target.address,
    type: 'int',
    map: true,
    ...extra,
  });
  switch (target.kind) {
    case 'hold':
      return { mode: 'hold', args: [int(target.down)], upArgs: [int(target.up)], midiLearn: param() };
    case 'toggle':
      return { mode: 'trigger', args: [int((lastValue ?? 0) >= 0.5 ? 0 : 1)], midiLearn: param() };
    case 'set':
      return { mode: 'trigger', args: [int(target.value)], midiLearn: param() };
    case 'cycle':
      return { mode: 'trigger', args: [], midiLearn: param({ cycle: true }) };
    case 'range':
      return {
        mode: 'float',
        args: [{ type: 'float', value: 0 }],
        midiLearn: { kind: 'float', address: target.address, map: true },
      };
    default:
      return { mode: 'trigger', args: [int(1)], midiLearn: { kind: 'event', address: target.address, map: true } };
  }
}

const baseKey = (key: string): string => key.split('@')[0];
const sameAddress = (a: unknown, b: string): boolean => typeof a === 'string' && a.toLowerCase() === b.toLowerCase();
const PAD_NAME_MAX = 80;

export interface MapCueOpts {
  /** Resolume's last reported value of the address (0..1), for toggles. */
  lastValue?: number;
  /** A pad-light pad's name and colour (companion pads). */
  padName?: string;
  padColor?: string;
}

/**
 * The folder's cue for one target of a mapped key, found, adopted or made in the draft. A cue of
 * the show already playing that address takes the key rather than a second cue being made.
 */
export function mappedCueIn(
  d: Pick<RecDraft, 'cues' | 'folders'>,
  folderId: string,
  key: string,
  target: MapTarget,
  opts: MapCueOpts = {},
): Cue | null {
  const folder0 = d.folders.find((f) => f.id === folderId);
  if (!folder0) return null;
  const address = target.address;
  const local = cuesOfFolder(d, folder0);
  const ready = local.find((c) => c.midiKey === key && sameAddress(c.oscAddress, address));
  if (ready) return ready;

  const def = mapDefaults(target, opts.lastValue);
  const anyFits = target.kind === 'clip' || target.kind === 'event';
  const fits = (c: Cue): boolean => anyFits || !!c.midiKey || !!c.midiLearn || c.mode === def.mode;

  for (const c of local) {
    if (c.midiKey === key && !sameAddress(c.oscAddress, address)) {
      const next: Cue = { ...c };
      delete next.midiKey;
      d.cues[c.id] = next;
    }
  }
  const keyFree = (c: Cue): boolean => !c.midiKey || c.midiKey === key || baseKey(c.midiKey) === baseKey(key);
  const taken = cuesOfFolder(d, folder0).find((c) => sameAddress(c.oscAddress, address) && fits(c) && keyFree(c));
  if (taken) {
    const bound = !!taken.midiKey || !!taken.midiLearn;
    const next: Cue = { ...taken };
    if (bound) {
      next.mode = def.mode;
      const keepArgs = taken.args.length > 0 && target.kind !== 'hold' && target.kind !== 'set';
      next.args = keepArgs ? taken.args : def.args;
      if (def.upArgs) next.upArgs = def.upArgs;
      else delete next.upArgs;
    }
    if (!bound && !taken.recMade) next.recAdopted = true;
    next.midiKey = key;
    const own = taken.midiLearn;
    next.midiLearn = { ...(own ?? def.midiLearn), ...def.midiLearn, ...(own?.style ? { style: own.style } : {}) };
    d.cues[next.id] = next;
    return next;
  }

  const src = Object.values(d.cues).find((c) => !c.isFolder && sameAddress(c.oscAddress, address) && fits(c));
  const padName = opts.padName
    ? (key.includes('@') ? `${opts.padName} · ${slotLabel(address) || paramLabel(address)}` : opts.padName).slice(
        0,
        PAD_NAME_MAX,
      )
    : '';
  const made = makeCue({
    name: src?.name || padName || slotLabel(address) || paramLabel(address),
    oscAddress: address,
    color: src?.color || opts.padColor || recColor(local),
    mode: def.mode,
  });
  let cue: Cue = {
    ...made,
    args: def.args,
    ...(def.upArgs ? { upArgs: def.upArgs } : {}),
    recMade: true,
    midiKey: key,
    midiLearn: def.midiLearn,
    ...(src?.oscOutId ? { oscOutId: src.oscOutId } : {}),
  };
  if (src?.mode === 'hold' && target.kind === 'clip') {
    cue = { ...cue, mode: 'hold', args: [int(1)], midiLearn: { ...def.midiLearn, style: 'piano' } };
  }
  d.cues[cue.id] = cue;
  const folder = d.folders.find((f) => f.id === folderId) ?? folder0;
  const i = d.folders.indexOf(folder);
  d.folders[i] = { ...folder, children: [...folder.children, cue.id] };
  return cue;
}

/** Resolume shows one clip per layer: a pad mapped to several keeps the one it showed. */
const PICK_SHOWN_MS = 450;
const SHOWN_FROM_MS = 60;
const SHOWN_TO_MS = 600;

interface ClipTarget {
  key: string;
  address: string;
  clipId: ClipId;
}

/** The presses one session records from Resolume's MIDI map. */
export function createMapRecording(
  core: RecCore,
  parts: { press: RecPress; record: RecRecord; learn: RecLearn; map: RecResolumeMap },
) {
  const { rec, recHooks, recClock } = core;
  const { pressKey, releasePress } = parts.press;
  const { beginTake } = parts.record;
  const { lastShownOf, reportState, takePending } = parts.learn;
  const { clearMapWindows, openMapWindow, resolumeMap } = parts.map;

  /** The folder's cue for a target of a mapped key, made in one store step when it is missing. */
  function mappedCue(ev: RecEvent, key: string, target: MapTarget, opts: MapCueOpts = {}): Cue | null {
    const state = store();
    const folder = targetFolder(state.folders, ev);
    if (!folder) return null;
    const ready = folder.children
      .map((id) => entryOf(state.cues, id))
      .find((c) => !!c && !c.isFolder && c.midiKey === key && sameAddress(c.oscAddress, target.address));
    if (ready) return ready;
    // A mapped cue is made before its first clip and belongs to the take's one undo step.
    beginTake();
    const lastValue = reportState().paramLast.get(target.address.toLowerCase());
    return recWrite((d) => mappedCueIn(d, folder.id, key, target, { lastValue, ...opts }));
  }

  /** The clip of the take a program change (which holds nothing) recorded for this key. */
  function lastTakeClipOf(key: string): ClipId | null {
    const state = store();
    let found: ClipId | null = null;
    for (const id of rec.take?.ids ?? []) {
      const clip = entryOf(state.clips, id);
      if (clip && entryOf(state.cues, clip.cueId)?.midiKey === key) found = id;
    }
    return found;
  }

  const pickTimers = new Set<TimerHandle>();

  function keepShown(pressAt: number, group: ClipTarget[]): void {
    const shown = lastShownOf(
      group.map((g) => clipBase(g.address)),
      pressAt - SHOWN_FROM_MS,
      pressAt + SHOWN_TO_MS,
    );
    const keep = group.find((g) => shown !== null && clipBase(g.address) === shown) ?? group[group.length - 1];
    const gone = group.filter((g) => g !== keep);
    for (const g of gone) {
      const held = rec.held.get(g.key);
      if (held && held.clipId === g.clipId) rec.held.delete(g.key);
    }
    deleteClips(gone.map((g) => g.clipId));
    for (const g of gone) {
      recLog('·', t('midirec.logCompFlash', { key: midiKeyLabel(g.key), slot: slotLabel(g.address) || g.address }));
    }
  }

  /** Records one press, let-go or knob move of a key that Resolume's map drives. */
  function recordMapped(ev: RecEvent, key: string, targets: readonly MapTarget[]): void {
    const continuous = ev.kind === 'cc' || ev.kind === 'pb';
    if (continuous && targets.length > 0 && targets.every((x) => x.kind === 'range')) {
      targets.forEach((target, i) => {
        const sk = subKey(key, target.dev, i, targets.length);
        if (!recHooks.knobRunning?.(sk)) mappedCue(ev, sk, target);
        recHooks.knobMove?.(ev, sk, knobValue(ev));
      });
      return;
    }
    const buttons = targets.filter((x) => x.kind !== 'range');
    const down = ev.kind === 'on' || ev.kind === 'pc' || (ev.kind === 'cc' && ev.val > 0);
    if (down) {
      openMapWindow(ev.at);
      takePending(ANSWERS_BEFORE_MS, () => true);
    }
    const layers = new Map<string, ClipTarget[]>();
    buttons.forEach((target, i) => {
      const sk = subKey(key, target.dev, i, buttons.length);
      if (!down) {
        releasePress(sk, ev);
        return;
      }
      const cue = mappedCue(ev, sk, target);
      pressKey(ev, sk);
      const held = rec.held.get(sk);
      if (held && held.atx === ev.at) {
        // Only a clip that Resolume may also stop on let-go is judged by its reports.
        held.mapClip = target.kind === 'clip' && cue?.mode === 'trigger' && !cue.midiLearn?.style;
        if (held.mapClip) held.auto = true;
        held.cycle = target.kind === 'cycle';
      }
      const layer = target.kind === 'clip' ? layerOf(target.address) : null;
      const clipId = held?.atx === ev.at ? held.clipId : lastTakeClipOf(sk);
      if (layer === null || !clipId) return;
      const group = layers.get(layer) ?? [];
      group.push({ key: sk, address: target.address, clipId });
      layers.set(layer, group);
    });
    for (const group of layers.values()) {
      if (group.length < 2) continue;
      const timer = recClock().setTimeout(() => {
        pickTimers.delete(timer);
        keepShown(ev.at, group);
      }, PICK_SHOWN_MS);
      pickTimers.add(timer);
    }
  }

  /** The MIDI entry's hand-off: true when the map took the event (or says to drop it). */
  function routeMapped(ev: RecEvent, key: string): boolean {
    const found = mapTargets(ev, resolumeMap());
    if (!found) return false;
    if (!found.ignore) recordMapped(ev, key, found.targets);
    return true;
  }

  function resetMapRecording(): void {
    for (const timer of pickTimers) recClock().clearTimeout(timer);
    pickTimers.clear();
    clearMapWindows();
  }

  /** Plugs the map recorder into the MIDI entry; arming and disarming clear its windows and timers. */
  function startMapRecording(): void {
    recHooks.routeMapped = routeMapped;
    recHooks.resets.add(resetMapRecording);
  }

  return { mappedCue, recordMapped, routeMapped, startMapRecording };
}

export type RecMapRecording = ReturnType<typeof createMapRecording>;
