// Presses of the companion programs while MIDI REC is armed. Their pads carry their own target
// (a show cue, an OSC address, or none), so they record straight into cues of their key: never
// fired by this program, no learn window, no press record. Pads without a target of their own go
// the way of any controller.

import { fromNormalized, oscAddressSpec } from '../catalogue/addressSpec';
import { makeCue } from '../model/constructors';
import { entryOf } from '../model/maps';
import { say } from '../model/texts';
import type { ClipId, Cue, CueId, Folder, Keyframe, OscArg, OscOut } from '../model/types';
import type { TimerHandle } from '../midirec/clock';
import { GROW_MS, mergeClipRec } from '../midirec/core-press';
import { cuesOfFolder, MAX_HELD_SECS, targetFolder } from '../midirec/core-record';
import { putFolder, recLog, recWrite, store, type RecDraft } from '../midirec/core-state';
import { midiKeyLabel, paramLabel, recColor } from '../midirec/labels';
import type { MidiRecSession } from '../midirec/midiRec';
import type { RecEvent } from '../midirec/types';
import { argsInUnit, baseKeyOf, BPM_PORT, PAD_PORT, plPadOf, type BpmPad, type PadLightPad } from './pads';
import type { PadTables } from './tables';

const INT_ZERO: OscArg[] = [{ type: 'int', value: 0 }];
const PRESSED_MS = 3000;

interface CompHeld {
  clipId: ClipId;
  cueId: CueId;
  start: number;
  folderId: string;
  atx: number;
  stopped: boolean;
}

function unitValue(address: string, n: number): number {
  const spec = oscAddressSpec(address).value;
  if (!spec || !spec.norm) return n;
  return Math.round(fromNormalized(spec, n) * 1e4) / 1e4;
}

const LOOPBACK = new Set(['localhost', '127.0.0.1', '::1']);
function hostKey(host: string): string {
  const h = host.trim().toLowerCase();
  return LOOPBACK.has(h) ? '127.0.0.1' : h;
}

/** The OSC Out whose host and port are the pad's. */
export function outOfPad(outs: readonly OscOut[], host: string, port: number): OscOut | undefined {
  return outs.find((o) => Number(o.port) === port && hostKey(String(o.host ?? '')) === hostKey(host));
}

function addToFolder(d: RecDraft, folder: Folder, cue: Cue): void {
  d.cues[cue.id] = cue;
  const now = d.folders.find((f) => f.id === folder.id) ?? folder;
  putFolder(d, { ...now, children: [...now.children, cue.id] });
}

/** The folder's other cues no longer answer to the key. */
function dropKey(d: RecDraft, folder: Folder, key: string, keep: CueId | null): void {
  for (const c of cuesOfFolder(d, folder)) {
    if (c.id !== keep && c.midiKey === key) {
      const { midiKey: _gone, ...rest } = c;
      d.cues[c.id] = rest as Cue;
    }
  }
}

/** The clip's length at page time `at`, or at the event's frame when the show ran throughout. */
function heldLength(h: CompHeld, at: number, ev?: RecEvent): number {
  const fps = store().fps || 30;
  const elapsed = Math.round(((at - h.atx) * fps) / 1000);
  const live = !!ev && ev.running && !ev.stopped && !h.stopped && ev.folder === h.folderId;
  const end = live ? Math.round(ev.frame) : h.start + elapsed;
  return Math.max(1, end - h.start);
}

interface PressLook {
  name?: string;
  color?: string;
  label?: string;
  plKey?: string;
  curve?: Keyframe[];
}

const isRelease = (ev: RecEvent): boolean => ev.kind === 'off' || (ev.kind === 'cc' && ev.val === 0);

/** The companion programs' presses in one MIDI REC session. */
export function createCompanionPress(session: MidiRecSession, tables: PadTables) {
  const { recHooks, recClock, recNow, rememberOwnSend, pressKey, releasePress, beginTake, recordClip, recPrefire } =
    session;
  const { bpmMidiPort, bpmPadRef, padLightRef, updatePadLightPad } = tables;

  /** Companion presses still held, by key. */
  const held = new Map<string, CompHeld>();
  /** Lower-case addresses of pad-light pads pressed lately -> until (page ms). */
  const pressed = new Map<string, number>();
  /** Keys of relative pads already reported. */
  const relLogged = new Set<string>();

  let growTimer: TimerHandle | null = null;

  function resetCompanionPresses(): void {
    held.clear();
    recClock().clearInterval(growTimer);
    growTimer = null;
    pressed.clear();
    relLogged.clear();
  }

  /** Pad-light addresses pressed in the last 3 s (lower case). */
  function pressedPadAddresses(now = recNow()): Set<string> {
    const out = new Set<string>();
    for (const [a, until] of pressed) {
      if (until >= now) out.add(a);
      else pressed.delete(a);
    }
    return out;
  }

  /**
   * Makes (or adopts) the cue of a BPM pad's key in the press's folder. False when the press is to
   * be recorded like an unknown key (a show cue named by the pad already answers to another key).
   */
  function makeBpmCue(key: string, pad: BpmPad, ev: Pick<RecEvent, 'folder'>): boolean {
    const state = store();
    const folder = targetFolder(state.folders, ev);
    if (!folder) return false;
    const named = pad.cueId ? entryOf(state.cues, pad.cueId) : undefined;
    if (named && !named.isFolder) {
      if (named.midiKey && named.midiKey !== key) return false;
      if (named.midiKey === key) return true;
      beginTake();
      recWrite((d) => {
        d.cues[named.id] = { ...named, midiKey: key, ...(named.recMade ? {} : { recAdopted: true }) };
        return true;
      });
      return true;
    }
    if (Object.values(state.cues).some((c) => !c.isFolder && c.midiKey === key)) return true;
    beginTake();
    const label = midiKeyLabel(key);
    let noOut = false;
    recWrite((d) => {
      const local = cuesOfFolder(d, folder);
      const color = pad.color ?? recColor(local);
      let cue: Cue;
      if (!pad.address) {
        const made = makeCue({ name: pad.name || label, color, mode: pad.mode === 'float' ? 'trigger' : pad.mode });
        cue = { ...made, midiLearn: { kind: 'bpm', midiOnly: true } };
      } else {
        const address = pad.address;
        const args: OscArg[] =
          pad.mode === 'float'
            ? [{ type: 'float', value: unitValue(address, pad.kf?.[0]?.v ?? 0) }]
            : argsInUnit(pad.args, address);
        const made = makeCue({ name: pad.name || label, oscAddress: address, color, mode: pad.mode, args });
        cue = { ...made, midiLearn: { kind: 'bpm', address } };
        if (pad.mode === 'hold') cue.upArgs = pad.upArgs?.length ? pad.upArgs : INT_ZERO;
        if (pad.host !== undefined && pad.port !== undefined) {
          const out = outOfPad(d.state.resolumeInstances, pad.host, pad.port);
          if (out) cue.oscOutId = out.id;
          else noOut = true;
        }
      }
      addToFolder(d, folder, { ...cue, recMade: true, midiKey: key });
      return true;
    });
    if (noOut) {
      recLog('!', say('midirec.logBpmNoOut', { name: pad.name || label, host: pad.host ?? '', port: pad.port ?? 0 }));
    }
    return true;
  }

  /** The pad-light pad's cue of its key, address and mode in the press's folder, made when missing. */
  function makePadLightCue(key: string, pad: PadLightPad, ev: Pick<RecEvent, 'folder'>): CueId | null {
    const state = store();
    const folder = targetFolder(state.folders, ev);
    if (!folder || !pad.address) return null;
    const address = pad.address;
    const own = cuesOfFolder(state, folder).find(
      (c) => c.midiKey === key && c.mode === pad.mode && c.oscAddress.toLowerCase() === address.toLowerCase(),
    );
    if (own) return own.id;
    beginTake();
    return recWrite((d) => {
      dropKey(d, folder, key, null);
      const made = makeCue({
        name: pad.name || midiKeyLabel(key),
        oscAddress: address,
        color: pad.color ?? recColor(cuesOfFolder(d, folder)),
        mode: pad.mode,
        args: argsInUnit(pad.args, address),
      });
      const cue: Cue = { ...made, recMade: true, midiKey: key, midiLearn: { kind: 'padlight', address } };
      if (pad.mode === 'hold') cue.upArgs = pad.upArgs?.length ? pad.upArgs : INT_ZERO;
      addToFolder(d, folder, cue);
      return cue.id;
    });
  }

  /** A knob or fader of the desk: its Float cue in the press's folder (value 0..1). */
  function makePadFloatCue(
    key: string,
    pad: PadLightPad,
    ev: Pick<RecEvent, 'folder'>,
    value: number,
  ): CueId | null {
    const state = store();
    const folder = targetFolder(state.folders, ev);
    if (!folder || !pad.address) return null;
    const address = pad.address;
    const own = cuesOfFolder(state, folder).find(
      (c) => c.midiKey === key && c.mode === 'float' && c.oscAddress.toLowerCase() === address.toLowerCase(),
    );
    if (own) return own.id;
    beginTake();
    return recWrite((d) => {
      dropKey(d, folder, key, null);
      const made = makeCue({
        name: pad.name || paramLabel(address),
        oscAddress: address,
        color: pad.color ?? recColor(cuesOfFolder(d, folder)),
        mode: 'float',
        args: [{ type: 'float', value: unitValue(address, value) }],
      });
      const cue: Cue = {
        ...made,
        recMade: true,
        midiKey: key,
        midiLearn: { kind: 'float', address, padlight: true },
      };
      addToFolder(d, folder, cue);
      return cue.id;
    });
  }

  /** Held hold-cue clips lengthen while their pad stays down. */
  function growHeld(): void {
    if (held.size === 0) {
      recClock().clearInterval(growTimer);
      growTimer = null;
      return;
    }
    const now = recNow();
    const limit = MAX_HELD_SECS * (store().fps || 30);
    const grown: ClipId[] = [];
    recWrite((d) => {
      for (const h of held.values()) {
        const clip = entryOf(d.clips, h.clipId);
        const cue = entryOf(d.cues, h.cueId);
        if (!clip || cue?.mode !== 'hold') continue;
        const len = heldLength(h, now);
        if (len > clip.durationFrames && len < limit) {
          d.clips[clip.id] = { ...clip, durationFrames: len };
          grown.push(clip.id);
        }
      }
      return grown.length > 0 ? true : null;
    });
    recPrefire(grown);
  }

  function releaseCompanion(key: string, ev: RecEvent): void {
    const h = held.get(key);
    if (!h) return;
    held.delete(key);
    const state = store();
    const cue = entryOf(state.cues, h.cueId);
    if (cue?.mode !== 'hold') return;
    const len = heldLength(h, ev.at, ev);
    recWrite((d) => {
      const clip = entryOf(d.clips, h.clipId);
      if (!clip || clip.durationFrames === len) return null;
      d.clips[h.clipId] = { ...clip, durationFrames: len };
      return true;
    });
    recPrefire([h.clipId]);
  }

  /** Records one companion press into the key's cue (which the caller has made). */
  function companionPress(ev: RecEvent, key: string, look: PressLook): ClipId | null {
    if (held.has(key)) releaseCompanion(key, ev);
    const state = store();
    const folder = targetFolder(state.folders, ev);
    if (!folder) return null;
    const frame = Math.max(0, Math.round(ev.frame));
    const cue = cuesOfFolder(state, folder).find((c) => c.midiKey === key);
    const atFrame = (c: { cueId: string | null; folderId: string; startFrame: number }): boolean =>
      c.cueId === cue?.id && c.folderId === folder.id && c.startFrame === frame;
    if (cue && Object.values(state.clips).some(atFrame)) return null;
    const address = cue?.oscAddress ?? '';
    const keyframes =
      cue?.mode === 'float' && look.curve && address
        ? look.curve.map((p) => ({ t: p.t, v: unitValue(address, p.v) }))
        : undefined;
    const label = look.label ?? midiKeyLabel(key);
    const made = recordClip(ev, {
      key,
      name: look.name || label,
      color: look.color,
      label,
      ...(look.plKey ? { plKey: look.plKey } : {}),
      ...(keyframes ? { keyframes } : {}),
    });
    if (!made) return null;
    const after = entryOf(store().cues, made.cueId);
    if (!after?.oscAddress) mergeClipRec(made.clipId, { midiOnly: true });
    else rememberOwnSend(after.oscAddress, PRESSED_MS);
    if (ev.kind !== 'pc') {
      held.set(key, {
        clipId: made.clipId,
        cueId: made.cueId,
        start: made.start,
        folderId: made.folderId,
        atx: ev.at,
        stopped: ev.stopped,
      });
      if (after?.mode === 'hold' && growTimer === null) growTimer = recClock().setInterval(growHeld, GROW_MS);
    }
    return made.clipId;
  }

  function bpmKeyPress(ev: RecEvent, key: string, pad: BpmPad): void {
    if (isRelease(ev)) {
      releaseCompanion(key, ev);
      return;
    }
    if (!makeBpmCue(key, pad, ev)) {
      // Recorded like an unknown key: a cue named after the key, without address.
      companionPress(ev, key, { name: midiKeyLabel(key) });
      return;
    }
    companionPress(ev, key, { name: pad.name, color: pad.color, curve: pad.kf });
  }

  /** A press of the BPM companion; true when handled here. */
  function bpmPress(ev: RecEvent, key: string): boolean {
    if (ev.stopped && !isRelease(ev)) return true;
    const pad = bpmPadRef(key);
    if (!pad) return false;
    if (pad.subs?.length) {
      for (const sub of pad.subs) {
        const p = bpmPadRef(sub);
        if (p) bpmKeyPress(ev, sub, p);
      }
      return true;
    }
    if (!pad.address && !pad.cueId) {
      const port = bpmMidiPort();
      if (port && recHooks.routeMapped?.({ ...ev, port }, key)) return true;
    }
    bpmKeyPress(ev, key, pad);
    return true;
  }

  /** A press of the pad-light desk; true when handled here. */
  function padLightPress(ev: RecEvent, key: string): boolean {
    if (ev.link === 'padlight') {
      const fresh = plPadOf(ev.pad);
      if (fresh && fresh.key === key) updatePadLightPad(fresh);
    }
    const pad = padLightRef(key);
    if (!pad) return false;
    if (pad.address) pressed.set(pad.address.toLowerCase(), ev.at + PRESSED_MS);
    if (pad.rel) {
      if (!relLogged.has(key)) {
        relLogged.add(key);
        recLog('!', say('midirec.logPadRel', { name: pad.name || midiKeyLabel(key) }));
      }
      return true;
    }
    if (pad.cont) {
      const value =
        ev.kind === 'pb' ? (typeof ev.fine === 'number' ? ev.fine / 16383 : ev.val / 127) : ev.val / 127;
      const v = Math.min(1, Math.max(0, value));
      if (pad.address && !recHooks.knobRunning?.(key)) makePadFloatCue(key, pad, ev, v);
      recHooks.knobMove?.(ev, key, v);
      return true;
    }
    if (ev.kind !== 'on' && ev.kind !== 'off' && ev.kind !== 'cc') return false;
    const down = ev.kind === 'on' || (ev.kind === 'cc' && ev.val > 0);
    if (!pad.address) {
      if (down) pressKey(ev, key, { name: pad.name || undefined, color: pad.color });
      else releasePress(key, ev);
      return true;
    }
    if (!down) {
      releaseCompanion(key, ev);
      return true;
    }
    if (!makePadLightCue(key, pad, ev)) return true;
    const name = pad.name || midiKeyLabel(key);
    companionPress(ev, key, { name, color: pad.color, label: `Orv PadLight · ${name}`, plKey: baseKeyOf(key) });
    return true;
  }

  /** Routes a MIDI REC press of a companion program; true when it was handled. */
  function routeCompanion(ev: RecEvent, key: string): boolean {
    if (ev.port === BPM_PORT) return bpmPress(ev, key);
    if (ev.port === PAD_PORT || ev.link === 'padlight') return padLightPress(ev, key);
    return false;
  }

  return {
    resetCompanionPresses,
    pressedPadAddresses,
    makeBpmCue,
    makePadLightCue,
    makePadFloatCue,
    bpmPress,
    padLightPress,
    routeCompanion,
  };
}

export type CompanionPress = ReturnType<typeof createCompanionPress>;
