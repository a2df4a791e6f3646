// Cue lights on the tablet: when a cue that picks one option of a Resolume parameter is fired,
// selected or pressed, the tablet's pad of that option lights and the pads of the other options
// of that parameter go dark. The pads are found in Resolume's MIDI map (the entries that set a
// choice parameter to one option); their lamps are the same pads' MIDI keys on the channel + 8,
// sent back to TouchOSC through the back end.

import { bridge, type Bridge } from '../bridge';
import { readStoredJson, writeStored } from '../host/storage';
import { onCueReport, onCuesSent } from '../model/live';
import { entryOf } from '../model/maps';
import type { Clip, Cue, OscArg } from '../model/types';
import { mapSpec } from '../midirec/resolumeMap';
import { useStore } from '../store';
import type { Store } from '../store';
import { useTouchOsc } from './state';
import { devNormName } from './match';
import { touchOsc, type TouchOsc } from './touchOsc';
import type { ControlTarget, ToscMap, ToscPress } from './types';

/** Lamps answer on the pad's own channel + 8. */
export const CH_SHIFT = 8;

export const LIGHTS_KEY = 'orvl.toscLights';

/** touchosc_lights refuses more than this many messages in one call. */
const MAX_MESSAGES_PER_SEND = 1024;

export interface LampOption {
  /** Lower case. */
  path: string;
  option: number;
}

export interface Lamp {
  /** "<device>|<kind>:<ch>:<num>". */
  id: string;
  device: string;
  kind: 'note' | 'cc';
  /** 1..8: the pad's own channel. */
  ch: number;
  num: number;
  opts: LampOption[];
}

export interface LightKeys {
  lamps: Map<string, Lamp>;
  /** Lower-case path -> ids of the lamps that choose an option of it. */
  byPath: Map<string, string[]>;
}

/** A message whose first argument may be an OSC argument record or a plain value. */
export interface SentMessage {
  address: string;
  args: ReadonlyArray<OscArg | number | string | boolean | null | undefined>;
}

// A pure memo of the lamps per map object and device: a new map is a new key.
const keysCache = new WeakMap<ToscMap, { device: string; keys: LightKeys }>();

/**
 * The lamps Resolume's map gives: every note or CC entry of the tablet (a device named like
 * TouchOSC, or the device the layout matched) on channels 1 to 8 that sets a choice parameter to
 * one option.
 */
export function lightKeys(map: ToscMap | null, device: string): LightKeys {
  if (!map) return { lamps: new Map(), byPath: new Map() };
  const cached = keysCache.get(map);
  if (cached && cached.device === device) return cached.keys;
  const matched = devNormName(device);
  const lamps = new Map<string, Lamp>();
  const byPath = new Map<string, string[]>();
  for (const entries of map.byKey.values()) {
    for (const entry of entries) {
      if (entry.kind !== 'note' && entry.kind !== 'cc') continue;
      if (entry.ch < 1 || entry.ch > 8 || entry.num < 0 || entry.num > 127) continue;
      const norm = devNormName(entry.device);
      if (!norm.includes('touchosc') && !(matched !== '' && norm === matched)) continue;
      const target = mapSpec(entry);
      if (!target || target.kind !== 'set') continue;
      const id = `${entry.device}|${entry.kind}:${entry.ch}:${entry.num}`;
      let lamp = lamps.get(id);
      if (!lamp) {
        lamp = { id, device: entry.device, kind: entry.kind, ch: entry.ch, num: entry.num, opts: [] };
        lamps.set(id, lamp);
      }
      const path = target.address.toLowerCase();
      if (!lamp.opts.some((o) => o.path === path && o.option === target.value)) {
        lamp.opts.push({ path, option: target.value });
      }
      const ids = byPath.get(path);
      if (!ids) byPath.set(path, [id]);
      else if (!ids.includes(id)) ids.push(id);
    }
  }
  const keys = { lamps, byPath };
  keysCache.set(map, { device, keys });
  return keys;
}

/** The three bytes of a lamp's state: note on/off or a CC at 127/0, on the channel + 8. */
export function lampBytes(lamp: Pick<Lamp, 'kind' | 'ch' | 'num'>, on: boolean): number[] {
  const nibble = (lamp.ch - 1 + CH_SHIFT) & 0x0f;
  if (lamp.kind === 'cc') return [0xb0 | nibble, lamp.num, on ? 127 : 0];
  return on ? [0x90 | nibble, lamp.num, 127] : [0x80 | nibble, lamp.num, 0];
}

/** What a cue sends, for the lights: nothing for Float and hold cues or a cue that is not sent. */
export function cueLightMessages(state: Store, cue: Cue | null | undefined, clip?: Clip | null): SentMessage[] {
  if (!cue || cue.mode === 'float' || cue.mode === 'hold') return [];
  const clipArgs = clip && clip.cueId === cue.id && clip.args?.length ? clip.args : undefined;
  const result = state._cueMessages(cue, clipArgs);
  if ('skip' in result || result.targets.length === 0) return [];
  return [{ address: result.address, args: result.args }, ...state._cueMore(cue)];
}

export type FeedbackBridge = Pick<Bridge, 'touchoscLights'>;

export interface ToscFeedbackDeps {
  io: FeedbackBridge;
  /** The tablet module whose layout and map the lamps are found in. */
  tablet: Pick<TouchOsc, 'controlsForMapKey' | 'layoutDevice' | 'setLightHooks'>;
}

/** The cue lights of one page: the chosen options and the lamps' last states live in the object. */
export function createToscFeedback(deps: ToscFeedbackDeps) {
  const { io, tablet } = deps;

  /** Lower-case path -> the option chosen last. */
  const chosen = new Map<string, number>();
  /** Lamp id -> the state last sent (or taken from the tablet). */
  let sent = new Map<string, boolean>();
  let started = false;
  let stops: Array<() => void> = [];
  let resendTimer: ReturnType<typeof setTimeout> | null = null;

  function currentKeys(): LightKeys | null {
    const map = useTouchOsc.getState().map;
    if (!map) return null;
    return lightKeys(map, tablet.layoutDevice());
  }

  function lampOn(lamp: Lamp): boolean {
    return lamp.opts.length > 0 && lamp.opts.every((o) => chosen.get(o.path) === o.option);
  }

  /**
   * Sends the lamps in their current state, those going dark first, grouped by device; with
   * `send` false only remembers them (the tablet already shows them). The panel's marks follow.
   */
  function sendLamps(lamps: Lamp[], send: boolean): void {
    if (lamps.length === 0) return;
    const states = lamps.map((lamp) => ({ lamp, on: lampOn(lamp) }));
    states.sort((a, b) => Number(a.on) - Number(b.on));
    const byDevice = new Map<string, number[][]>();
    for (const { lamp, on } of states) {
      const list = byDevice.get(lamp.device);
      if (list) list.push(lampBytes(lamp, on));
      else byDevice.set(lamp.device, [lampBytes(lamp, on)]);
      sent.set(lamp.id, on);
    }
    if (send) sendByDevice(byDevice);
    markControls(states);
  }

  /** One touchosc_lights call per device (more when a device has over 1,024 messages). */
  function sendByDevice(byDevice: Map<string, number[][]>): void {
    for (const [device, msgs] of byDevice) {
      for (let i = 0; i < msgs.length; i += MAX_MESSAGES_PER_SEND) {
        try {
          io.touchoscLights(device, msgs.slice(i, i + MAX_MESSAGES_PER_SEND)).catch(() => undefined);
        } catch {
          // A tablet that cannot be reached simply stays as it is.
        }
      }
    }
  }

  function markControls(states: Array<{ lamp: Lamp; on: boolean }>): void {
    const fbOn = new Map(useTouchOsc.getState().fbOn);
    for (const { lamp, on } of states) {
      for (const id of tablet.controlsForMapKey(`${lamp.kind}:${lamp.ch}:${lamp.num}`)) fbOn.set(id, on);
    }
    useTouchOsc.setState({ fbOn });
  }

  function lampsOfPaths(keys: LightKeys, paths: Iterable<string>): Lamp[] {
    const ids = new Set<string>();
    for (const path of paths) for (const id of keys.byPath.get(path) ?? []) ids.add(id);
    const out: Lamp[] = [];
    for (const id of ids) {
      const lamp = keys.lamps.get(id);
      if (lamp) out.push(lamp);
    }
    return out;
  }

  /** The number an argument carries, rounded; NaN when it carries none. */
  function optionOf(arg: SentMessage['args'][number]): number {
    const raw = arg !== null && typeof arg === 'object' ? arg.value : arg;
    const n = typeof raw === 'boolean' ? Number(raw) : typeof raw === 'string' && raw.trim() === '' ? NaN : Number(raw);
    return Number.isFinite(n) ? Math.round(n) : NaN;
  }

  function lightsOn(): boolean {
    return useTouchOsc.getState().fbEnabled;
  }

  /**
   * The messages just sent, selected or picked choose options; the lamps of those parameters go
   * out when lights are on (with `send` false they are only remembered).
   */
  function onSent(messages: readonly SentMessage[], send = true): void {
    const keys = currentKeys();
    if (!keys || keys.byPath.size === 0) return;
    const paths = new Set<string>();
    for (const message of messages) {
      if (!message || typeof message.address !== 'string') continue;
      const path = message.address.toLowerCase();
      if (!keys.byPath.has(path)) continue;
      const args = Array.isArray(message.args) ? message.args : [];
      const option = optionOf(args[0]);
      if (Number.isNaN(option)) continue;
      chosen.set(path, option);
      paths.add(path);
    }
    if (paths.size > 0 && lightsOn()) sendLamps(lampsOfPaths(keys, paths), send);
  }

  /** A pad pressed on the tablet chose its options; the tablet lit it itself. */
  function onIpadPress(press: ToscPress): void {
    const keys = currentKeys();
    if (!keys || !press) return;
    const paths = new Set<string>();
    for (const lamp of keys.lamps.values()) {
      if (lamp.kind !== press.kind || lamp.ch !== press.ch || lamp.num !== press.num) continue;
      for (const o of lamp.opts) {
        chosen.set(o.path, o.option);
        paths.add(o.path);
      }
    }
    if (paths.size > 0 && lightsOn()) sendLamps(lampsOfPaths(keys, paths), false);
  }

  /** A control clicked in the panel: its "set" targets choose their options. */
  function onPanelPick(targets: readonly ControlTarget[]): void {
    const messages: SentMessage[] = [];
    for (const target of targets ?? []) {
      if (target.kind !== 'set' || !Number.isFinite(target.value)) continue;
      messages.push({ address: target.address, args: [Math.round(target.value)] });
    }
    if (messages.length > 0) onSent(messages);
  }

  /** Every lamp of a parameter with a chosen option, sent again. */
  function resendAll(): void {
    const keys = currentKeys();
    if (!keys || !lightsOn()) return;
    const paths = [...keys.byPath.keys()].filter((path) => chosen.has(path));
    sendLamps(lampsOfPaths(keys, paths), true);
  }

  function setLightsOn(on: boolean): void {
    const value = on !== false;
    writeStored(LIGHTS_KEY, JSON.stringify({ on: value }));
    useTouchOsc.setState({ fbEnabled: value });
    if (value) {
      resendAll();
      return;
    }
    const keys = currentKeys();
    const lit = keys ? [...sent].filter(([, isOn]) => isOn).map(([id]) => keys.lamps.get(id)) : [];
    const byDevice = new Map<string, number[][]>();
    for (const lamp of lit) {
      if (!lamp) continue;
      const list = byDevice.get(lamp.device);
      if (list) list.push(lampBytes(lamp, false));
      else byDevice.set(lamp.device, [lampBytes(lamp, false)]);
    }
    sendByDevice(byDevice);
    sent = new Map();
    useTouchOsc.setState({ fbOn: new Map() });
  }

  function reportListener(report: unknown, fullState: unknown): void {
    const ids = (report as { ids?: unknown } | null)?.ids;
    if (!Array.isArray(ids)) return;
    const state =
      fullState && typeof (fullState as Store)._cueMessages === 'function' ? (fullState as Store) : useStore.getState();
    const messages: SentMessage[] = [];
    for (const id of ids) {
      if (typeof id !== 'string') continue;
      const clip = entryOf(state.clips, id);
      const cue = entryOf(state.cues, clip?.cueId);
      messages.push(...cueLightMessages(state, cue, clip));
    }
    if (messages.length > 0) onSent(messages);
  }

  function selectionChanged(state: Store): void {
    const cue = entryOf(state.cues, state.selectedCueId);
    const clip = entryOf(state.clips, state.selectedClipId);
    const messages = cueLightMessages(state, cue, clip);
    if (messages.length > 0) onSent(messages);
  }

  function scheduleResend(): void {
    if (resendTimer !== null || !lightsOn()) return;
    resendTimer = setTimeout(() => {
      resendTimer = null;
      resendAll();
    }, 0);
  }

  function startToscFeedback(): void {
    if (started) return;
    started = true;
    const stored = readStoredJson(LIGHTS_KEY) as { on?: unknown } | null;
    useTouchOsc.setState({ fbEnabled: !(stored && typeof stored === 'object' && stored.on === false) });
    onCuesSent((messages: SentMessage[]) => onSent(messages));
    onCueReport(reportListener, 'tosc');
    tablet.setLightHooks(onPanelPick, onIpadPress);
    stops.push(
      useStore.subscribe((state, prev) => {
        if (state.selectedCueId !== prev.selectedCueId || state.selectedClipId !== prev.selectedClipId) {
          selectionChanged(state);
        }
      }),
      useTouchOsc.subscribe((state, prev) => {
        if ((state.present && !prev.present) || state.map !== prev.map || state.layout !== prev.layout) {
          scheduleResend();
        }
      }),
    );
  }

  /** The chosen options and the lamps' last states (tests). */
  function _state(): { sel: Map<string, number>; sent: Map<string, boolean> } {
    return { sel: chosen, sent };
  }

  /** Takes the registrations back and forgets the pending resend. */
  function stopToscFeedback(): void {
    for (const stop of stops) stop();
    stops = [];
    if (started) {
      onCuesSent(null);
      onCueReport(null, 'tosc');
      tablet.setLightHooks(null, null);
    }
    started = false;
    if (resendTimer !== null) clearTimeout(resendTimer);
    resendTimer = null;
  }

  return {
    CH_SHIFT,
    lightsOn,
    setLightsOn,
    resendAll,
    onIpadPress,
    onPanelPick,
    onSent,
    startToscFeedback,
    stopToscFeedback,
    _state,
  };
}

export type ToscFeedback = ReturnType<typeof createToscFeedback>;

/** The page's cue lights (also the debug handle's `toscFeedback`). */
export const toscFeedback: ToscFeedback = createToscFeedback({ io: bridge, tablet: touchOsc });
