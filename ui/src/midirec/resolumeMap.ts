// Resolume's own MIDI map: which composition parameter each key of a controller drives there.
// With a map, a press records every target the key has in Resolume instead of guessing from
// Resolume's reports. Entries come from the back end as Resolume wrote them in its preset file.

import { t } from '../i18n';
import { recLog, setRecInfo, type RecCore } from './core-state';

/** One mapped key or knob, as the back end reads it from Resolume's preset. */
export interface MapEntry {
  device: string;
  kind: 'note' | 'cc' | 'pc' | 'pb';
  ch: number;
  num: number;
  path: string;
  node: string;
  behaviour: number;
  inputDeviceName: string;
  option: number;
  choices: unknown;
}

export interface ResolumeMap {
  /** "<kind>:<ch>:<num>" (num 0 for pitch bend) -> the entries of that key. */
  byKey: Map<string, MapEntry[]>;
  preset: string;
  app: string;
  n: number;
  modified: number;
  /** MIDI input device names Resolume itself uses. */
  inputs: string[];
}

/** What a press of a mapped key does in Resolume, and so what it records. */
export type MapTarget =
  | { kind: 'clip' | 'event' | 'toggle' | 'cycle' | 'range'; address: string; dev: string }
  | { kind: 'hold'; address: string; dev: string; down: number; up: number }
  | { kind: 'set'; address: string; dev: string; value: number };

/** A MIDI message as the `midi-in` event gives it (the fields this module reads). */
export interface MapEvent {
  kind: string;
  ch: number;
  num: number;
  val?: number;
  port?: string;
}

export interface MapPressTargets {
  targets: MapTarget[];
  /** Entries matched the controller but none gave a target: the press is dropped entirely. */
  ignore: boolean;
}

const MOMENTARY = 1024;
const INVERTED = 2048;
const CONTINUOUS_TRIGGER = 4;
const ENTRY_KINDS: readonly MapEntry['kind'][] = ['note', 'cc', 'pc', 'pb'];

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const int = (value: unknown, fallback: number): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.trunc(n) : fallback;
};

function readEntry(raw: unknown): MapEntry | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const kind = ENTRY_KINDS.find((k) => k === r.kind);
  const ch = int(r.ch, 0);
  if (!kind || ch < 1 || ch > 16) return null;
  return {
    device: text(r.device),
    kind,
    ch,
    num: kind === 'pb' ? 0 : int(r.num, 0),
    path: text(r.path),
    node: text(r.node),
    behaviour: int(r.behaviour, 0),
    inputDeviceName: text(r.inputDeviceName),
    option: int(r.option, -1),
    choices: r.choices,
  };
}

export function entryKey(kind: string, ch: number, num: number): string {
  return `${kind}:${ch}:${kind === 'pb' ? 0 : num}`;
}

/** The back end's reply as a map; a reply without entries (or none at all) gives no map. */
export function parseResolumeMap(reply: unknown): ResolumeMap | null {
  if (!reply || typeof reply !== 'object') return null;
  const r = reply as Record<string, unknown>;
  if (!Array.isArray(r.entries) || r.entries.length === 0) return null;
  const byKey = new Map<string, MapEntry[]>();
  let n = 0;
  for (const raw of r.entries) {
    const entry = readEntry(raw);
    if (!entry) continue;
    const key = entryKey(entry.kind, entry.ch, entry.num);
    const list = byKey.get(key);
    if (list) list.push(entry);
    else byKey.set(key, [entry]);
    n += 1;
  }
  if (n === 0) return null;
  return {
    byKey,
    preset: text(r.preset),
    app: text(r.app) || 'Resolume',
    n,
    modified: int(r.modified, 0),
    inputs: Array.isArray(r.inputs) ? r.inputs.filter((x): x is string => typeof x === 'string') : [],
  };
}

const CLIP_CONNECT = /\/clips\/\d+\/connect$/i;

/** The recording target of one map entry, or null when the entry is nothing recording can play. */
export function mapSpec(entry: MapEntry): MapTarget | null {
  const address = entry.path;
  if (!address.startsWith('/composition/')) return null;
  const node = entry.node;
  const lower = node.toLowerCase();
  const continuous = entry.kind === 'cc' || entry.kind === 'pb';
  const bits = entry.behaviour;
  if (node === 'ParamEvent') {
    if (continuous && !(bits & MOMENTARY) && !(bits & CONTINUOUS_TRIGGER)) return null;
    return { kind: CLIP_CONNECT.test(address) ? 'clip' : 'event', address, dev: '' };
  }
  if (lower.includes('[bool]')) {
    if (bits & MOMENTARY) {
      const inverted = (bits & INVERTED) !== 0;
      return { kind: 'hold', address, dev: '', down: inverted ? 0 : 1, up: inverted ? 1 : 0 };
    }
    return { kind: 'toggle', address, dev: '' };
  }
  if (lower.startsWith('paramchoice')) {
    if (entry.option >= 0) return { kind: 'set', address, dev: '', value: entry.option };
    return { kind: 'cycle', address, dev: '' };
  }
  if ((lower.startsWith('paramrange') || lower.startsWith('rangedparam')) && continuous) {
    return { kind: 'range', address, dev: '' };
  }
  return null;
}

function normalisePort(name: string): string {
  return name
    .toLowerCase()
    .replace(/^\s*\d+\s*-\s*/, '')
    .replace(/[^a-z0-9]/g, '');
}

/** Whether two MIDI port names name one device ("2- Launchpad X" and "Launchpad X MIDI 1" do). */
export function portsMatch(a: unknown, b: unknown): boolean {
  const x = normalisePort(text(a));
  const y = normalisePort(text(b));
  if (!x || !y) return false;
  return x === y || x.includes(y) || y.includes(x);
}

/** The map key of a MIDI message: note on and off both read the "note" entries. */
export function mapKeyOf(event: MapEvent): string | null {
  const kind = event.kind === 'on' || event.kind === 'off' ? 'note' : event.kind;
  if (!(ENTRY_KINDS as readonly string[]).includes(kind)) return null;
  return entryKey(kind, event.ch, event.num);
}

const devLabel = (device: string): string => device.replace(/[@.]/g, ' ').trim();

/**
 * The targets a press records from the map, or null when the map says nothing about it. Presses
 * of the companion programs never reach here until their pad tables exist.
 */
export function mapTargets(event: MapEvent, map: ResolumeMap | null): MapPressTargets | null {
  if (!map) return null;
  const key = mapKeyOf(event);
  const entries = key ? map.byKey.get(key) : undefined;
  if (!entries || entries.length === 0) return null;
  const devices = new Set(entries.map((e) => e.device));
  const several = devices.size > 1;
  const seen = new Set<string>();
  const targets: MapTarget[] = [];
  let matched = 0;
  for (const entry of entries) {
    if (!portsMatch(entry.device, event.port)) continue;
    matched += 1;
    const target = mapSpec(entry);
    if (!target) continue;
    const address = target.address.toLowerCase();
    if (seen.has(address)) continue;
    seen.add(address);
    targets.push({ ...target, dev: several ? devLabel(entry.device) : '' });
  }
  if (matched === 0) return null;
  return { targets, ignore: targets.length === 0 };
}

/** The key a target records under when one press records several. */
export function subKey(key: string, dev: string, i: number, n: number): string {
  if (dev) return `${key}@${dev}.${i}`;
  if (n > 1) return `${key}@${i}`;
  return key;
}

// --- press windows: Resolume's answers to a mapped press are never recorded on their own ---

export const MAP_WINDOW_MS = 450;
const WINDOW_KEEP_MS = 2000;

export interface MapWindow {
  at: number;
  until: number;
}

/** Resolume's answers from 300 ms before a mapped press to its window's end belong to it. */
export const ANSWERS_BEFORE_MS = 300;

/** Resolume's MIDI map as one session read it, and the press windows of mapped presses. */
export function createResolumeMap(core: RecCore) {
  const { recBridge } = core;

  let current: ResolumeMap | null = null;

  function resolumeMap(): ResolumeMap | null {
    return current;
  }

  /** Parses a reply into the session's map without touching the store or the log. */
  function _setResolumeMap(reply: unknown): ResolumeMap | null {
    current = parseResolumeMap(reply);
    return current;
  }

  /** Reads Resolume's map through the back end (at every arming); any failure means no map. */
  async function loadResolumeMap(): Promise<ResolumeMap | null> {
    let reply: unknown = null;
    try {
      reply = await recBridge().resolumeMidiMap();
    } catch {
      reply = null;
    }
    const map = _setResolumeMap(reply);
    setRecInfo({ map: map ? { preset: map.preset, app: map.app, n: map.n } : null });
    if (map) recLog('●', t('midirec.logMap', { app: map.app, preset: map.preset, n: map.n }));
    return map;
  }

  let windows: MapWindow[] = [];

  function openMapWindow(at: number): MapWindow {
    windows = windows.filter((w) => w.until + WINDOW_KEEP_MS >= at);
    const window = { at, until: at + MAP_WINDOW_MS };
    windows.push(window);
    return window;
  }

  /** The windows still remembered at `now` (dropped 2 s after their end). */
  function mapWindows(now: number): readonly MapWindow[] {
    windows = windows.filter((w) => w.until + WINDOW_KEEP_MS >= now);
    return windows;
  }

  function inMapPressWindow(at: number): boolean {
    return mapWindows(at).some((w) => at >= w.at - ANSWERS_BEFORE_MS && at <= w.until);
  }

  /** Cleared at every arm and disarm. */
  function clearMapWindows(): void {
    windows = [];
  }

  return {
    resolumeMap,
    _setResolumeMap,
    loadResolumeMap,
    openMapWindow,
    mapWindows,
    inMapPressWindow,
    clearMapWindows,
  };
}

export type RecResolumeMap = ReturnType<typeof createResolumeMap>;
