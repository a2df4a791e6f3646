// The pad tables of the two companion programs: the BPM companion's pads (with their messages,
// curves and sync addresses) and the pad-light desk's pads. Both arrive from programs posting
// to loopback links, so every field is read defensively and the tables are Maps: a key such as
// "__proto__" is one more pad.

import { fromNormalized, oscAddressSpec } from '../catalogue/addressSpec';
import { parseClipConnect } from '../model/helpers';
import type { Keyframe, OscArg } from '../model/types';
import { paramLabel } from '../midirec/labels';
import { slotLabel } from '../oscnet/slotLabel';

export const BPM_PORT = 'OrvBPM';
export const PAD_PORT = 'Orv MIDI Pad';

export const MAX_BPM_PADS = 512;
export const MAX_PL_PADS = 600;
const MAX_NAME = 80;
const MAX_ARGS = 8;
const MAX_MSGS = 16;
const MAX_KF = 64;
const MAX_SYNC = 8;

export type BpmPadMode = 'trigger' | 'hold' | 'float';

export interface BpmPad {
  key: string;
  name: string;
  color?: string;
  mode: BpmPadMode;
  kf?: Keyframe[];
  cueId?: string;
  address?: string;
  args?: OscArg[];
  upArgs?: OscArg[];
  host?: string;
  port?: number;
  subs?: string[];
}

export interface PadLightPad {
  key: string;
  name: string;
  color?: string;
  address?: string;
  args?: OscArg[];
  upArgs?: OscArg[];
  cont: boolean;
  mode: 'trigger' | 'hold';
  rel: boolean;
}

export const DEFAULT_SYNC = ['/composition/tempocontroller/tempo', '/composition/tempocontroller/resync'];

const BPM_KEY = /^(?:n|cc):\d{1,2}:\d{1,3}$/;
const PL_KEY = /^(n|cc|pb):(\d{1,2}):(\d{1,3})$/;
const PL_ADDRESS = /^\/\S{1,299}$/;
const COLOR = /^#[0-9a-fA-F]{6}$/;

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp01 = (n: number): number => Math.min(1, Math.max(0, n));
const INT_ZERO: OscArg[] = [{ type: 'int', value: 0 }];

function address300(v: unknown): string | undefined {
  const a = text(v);
  return a.startsWith('/') && a.length <= 300 ? a : undefined;
}

/** One OSC argument as the companion describes it: {type, value} or a bare value. */
function readArg(v: unknown): OscArg | null {
  if (isObj(v)) {
    const type = v.type;
    const value = v.value;
    if (type === 'int' && finite(value)) return { type, value: Math.round(value) };
    if (type === 'float' && finite(value)) return { type, value };
    if (type === 'string' && typeof value === 'string') return { type, value };
    if (type === 'bool' && typeof value === 'boolean') return { type, value };
    return null;
  }
  if (finite(v)) return Number.isInteger(v) ? { type: 'int', value: v } : { type: 'float', value: v };
  if (typeof v === 'string') return { type: 'string', value: v };
  if (typeof v === 'boolean') return { type: 'bool', value: v };
  return null;
}

/** A list of at most 8 arguments, else none. */
function readArgs(v: unknown): OscArg[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const out: OscArg[] = [];
  for (const item of v.slice(0, MAX_ARGS)) {
    const arg = readArg(item);
    if (arg) out.push(arg);
  }
  return out;
}

/** Numeric arguments only (ints rounded), at most 8. */
function readNumArgs(v: unknown): OscArg[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const out: OscArg[] = [];
  for (const item of v) {
    if (out.length >= MAX_ARGS) break;
    const arg = readArg(item);
    if (arg?.type === 'int') out.push({ type: 'int', value: Math.round(arg.value as number) });
    else if (arg?.type === 'float') out.push(arg);
  }
  return out;
}

function readMode(v: unknown): BpmPadMode {
  return v === 'hold' || v === 'float' ? v : 'trigger';
}

function readCurve(v: unknown): Keyframe[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const pts: Keyframe[] = [];
  for (const p of v) {
    if (pts.length >= MAX_KF) break;
    if (isObj(p) && finite(p.t) && finite(p.v)) pts.push({ t: clamp01(p.t), v: clamp01(p.v) });
  }
  if (pts.length < 2) return undefined;
  return pts.sort((a, b) => a.t - b.t);
}

interface PadMsg {
  address: string;
  args?: OscArg[];
  upArgs?: OscArg[];
  mode?: BpmPadMode;
  kind?: string;
}

function readMsgs(v: unknown): PadMsg[] {
  if (!Array.isArray(v)) return [];
  const out: PadMsg[] = [];
  for (const m of v) {
    if (out.length >= MAX_MSGS) break;
    if (!isObj(m)) continue;
    const address = address300(m.address);
    if (!address) continue;
    const msg: PadMsg = { address };
    const args = readArgs(m.args);
    const upArgs = readArgs(m.upArgs);
    if (args) msg.args = args;
    if (upArgs) msg.upArgs = upArgs;
    if (m.mode === 'float' || m.mode === 'hold' || m.mode === 'trigger') msg.mode = m.mode;
    if (typeof m.kind === 'string') msg.kind = m.kind;
    out.push(msg);
  }
  return out;
}

/** A Trigger message that lets go of something (release arguments, or a clip connect) is held. */
function holdsByItself(msg: PadMsg): boolean {
  return (msg.upArgs !== undefined && msg.upArgs.length > 0) || parseClipConnect(msg.address) !== null;
}

/** Applies one message's target and mode to a pad record. */
function withMessage(pad: BpmPad, msg: PadMsg, allowCue: boolean): BpmPad {
  const out: BpmPad = { ...pad, address: msg.address };
  delete out.args;
  delete out.upArgs;
  if (msg.args) out.args = msg.args;
  if (msg.upArgs) out.upArgs = msg.upArgs;
  if (msg.mode) {
    out.mode = msg.mode;
    if (msg.mode === 'hold') out.upArgs = msg.upArgs?.length ? msg.upArgs : INT_ZERO;
  } else if (pad.mode === 'trigger' && !(allowCue && pad.cueId) && holdsByItself(msg)) {
    out.mode = 'hold';
    out.upArgs = msg.upArgs?.length ? msg.upArgs : INT_ZERO;
  }
  if (out.mode !== 'float') delete out.kf;
  else if (pad.kf) out.kf = pad.kf;
  return out;
}

function subName(padName: string, address: string): string {
  const label = slotLabel(address) || paramLabel(address);
  return `${padName} · ${label}`.slice(0, MAX_NAME);
}

/**
 * One BPM pad and, for several messages, its sub-pads "<key>@<i>"; none when the key is not a
 * note or CC key. `isCue` tells whether an id names a cue of the show.
 */
export function bpmPadsOf(raw: unknown, isCue: (id: string) => boolean): BpmPad[] {
  if (!isObj(raw)) return [];
  const key = text(raw.key);
  if (!BPM_KEY.test(key)) return [];
  const pad: BpmPad = { key, name: text(raw.name).slice(0, MAX_NAME), mode: readMode(raw.mode) };
  const color = text(raw.color);
  if (color && color.length <= 32) pad.color = color;
  if (pad.mode === 'float') {
    const kf = readCurve(raw.kf);
    if (kf) pad.kf = kf;
  }
  const cueId = text(raw.cueId);
  if (cueId && isCue(cueId)) pad.cueId = cueId;
  const address = address300(raw.address);
  if (address) pad.address = address;
  const args = readArgs(raw.args);
  const upArgs = readArgs(raw.upArgs);
  if (args) pad.args = args;
  if (upArgs) pad.upArgs = upArgs;
  const port = raw.port;
  if (finite(port) && Number.isInteger(port) && port >= 1 && port <= 65535) {
    pad.host = text(raw.host).trim().slice(0, 120);
    pad.port = port;
  }
  const msgs = readMsgs(raw.msgs ?? raw.messages);
  const anyMode = msgs.some((m) => m.mode !== undefined);
  const used = anyMode
    ? msgs
    : pad.mode === 'float'
      ? msgs.filter((m) => m.kind === undefined || m.kind === 'range')
      : msgs;
  if (used.length === 1) return [withMessage(pad, used[0], true)];
  if (used.length === 0) return [pad];
  const subs: BpmPad[] = used.map((msg, i) => {
    const base: BpmPad = { ...pad, key: `${key}@${i}`, name: subName(pad.name, msg.address) };
    delete base.cueId;
    return withMessage(base, msg, false);
  });
  const head: BpmPad = { ...pad, subs: subs.map((s) => s.key) };
  delete head.address;
  delete head.cueId;
  delete head.args;
  delete head.upArgs;
  return [head, ...subs];
}

export interface BpmTable {
  pads: Map<string, BpmPad>;
  sync: string[];
  midiPort: string;
}

/** Reads a whole pads payload ({pads, sync, midiPort} or a bare list). */
export function readBpmPads(payload: unknown, isCue: (id: string) => boolean): BpmTable {
  const obj = isObj(payload) ? payload : null;
  const list = Array.isArray(payload) ? payload : Array.isArray(obj?.pads) ? (obj.pads as unknown[]) : [];
  const pads = new Map<string, BpmPad>();
  for (const raw of list.slice(0, MAX_BPM_PADS)) {
    for (const pad of bpmPadsOf(raw, isCue)) if (!pads.has(pad.key)) pads.set(pad.key, pad);
  }
  let sync: string[] = [];
  if (Array.isArray(obj?.sync)) {
    sync = (obj.sync as unknown[])
      .filter((s): s is string => typeof s === 'string' && s.startsWith('/'))
      .slice(0, MAX_SYNC)
      .map((s) => s.toLowerCase());
  }
  if (sync.length === 0 && pads.size > 0) sync = [...DEFAULT_SYNC];
  const midiPort = text(obj?.midiPort).slice(0, 120);
  return { pads, sync, midiPort };
}

/** One pad of the pad-light desk, or null when its key is not a valid note, CC or pitch-bend key. */
export function plPadOf(raw: unknown): PadLightPad | null {
  if (!isObj(raw)) return null;
  const key = text(raw.key);
  const m = PL_KEY.exec(key);
  if (!m) return null;
  const ch = Number(m[2]);
  const num = Number(m[3]);
  if (ch < 1 || ch > 16 || num > 127) return null;
  const name = text(raw.name)
    .replace(/[\u0000-\u001f\u007f]/g, ' ')
    .trim()
    .slice(0, MAX_NAME);
  const cont = raw.cont === true || m[1] === 'pb';
  const pad: PadLightPad = {
    key,
    name,
    cont,
    mode: !cont && raw.mode === 'hold' ? 'hold' : 'trigger',
    rel: raw.rel === true,
  };
  const color = text(raw.color);
  if (COLOR.test(color)) pad.color = color;
  const address = text(raw.address);
  if (PL_ADDRESS.test(address)) pad.address = address;
  const args = readNumArgs(raw.args);
  if (args) pad.args = args;
  const upArgs = readNumArgs(raw.upArgs);
  if (upArgs && upArgs.length > 0) pad.upArgs = upArgs;
  return pad;
}

/** A pad-light pads payload ({pads}) as a table; the first pad of a key is kept. */
export function readPadLightPads(payload: unknown): Map<string, PadLightPad> {
  const list = isObj(payload) && Array.isArray(payload.pads) ? (payload.pads as unknown[]) : [];
  const out = new Map<string, PadLightPad>();
  for (const raw of list.slice(0, MAX_PL_PADS)) {
    const pad = plPadOf(raw);
    if (pad && !out.has(pad.key)) out.set(pad.key, pad);
  }
  return out;
}

/**
 * Arguments in the unit of their address: Resolume's 0..1 floats of a normalised parameter
 * become the parameter's own value (4 decimals); at most 8 items.
 */
export function argsInUnit(args: readonly OscArg[] | undefined, address: string): OscArg[] {
  const list = (args ?? []).slice(0, MAX_ARGS);
  const spec = oscAddressSpec(address).value;
  if (!spec || !spec.norm || !finite(spec.min) || !finite(spec.max)) return list.map((a) => ({ ...a }));
  return list.map((a) =>
    a.type === 'float' && finite(a.value)
      ? { type: 'float', value: Math.round(fromNormalized(spec, a.value) * 1e4) / 1e4 }
      : { ...a },
  );
}

export function baseKeyOf(key: string): string {
  const at = key.indexOf('@');
  return at < 0 ? key : key.slice(0, at);
}
