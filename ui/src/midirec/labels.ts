// Readable names and colours of what MIDI recording handles: controller keys, Resolume
// parameters and slots, the OSC Out an address was heard from, and the colours of new cues and
// of pads. Pure functions over plain values; nothing here reads the store or the clock.

import type { OscOut } from '../model/types';
import { slotLabel } from '../oscnet/slotLabel';

const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;

/** Colours of new recording cues, in the order they are handed out. */
export const REC_COLORS: readonly string[] = [
  '#3dffa0',
  '#ff7a1a',
  '#2ad4ff',
  '#ff4d8d',
  '#ffd32a',
  '#9b59ff',
  '#ff3838',
  '#54a0ff',
  '#c8ff5a',
  '#e056fd',
  '#2bcbba',
  '#fab1a0',
  '#5f6dff',
  '#ff9f43',
  '#7bed9f',
  '#c8d6e5',
];

const PAD_COLORS: readonly string[] = [
  'var(--neon-green)',
  'var(--orange)',
  'var(--neon-cyan)',
  'var(--neon-pink)',
  'var(--neon-yellow)',
  'var(--neon-purple)',
  'var(--neon-red)',
  'var(--neon-blue)',
];

/** The parts of a key "kind:ch:num[@sub]"; null when the text is not such a key. */
function parseKey(key: string): { kind: string; ch: number; num: number; sub: string | null } | null {
  const at = key.indexOf('@');
  const base = at < 0 ? key : key.slice(0, at);
  const match = /^(n|cc|pc|pb):(\d+):(\d+)$/.exec(base);
  if (!match) return null;
  return { kind: match[1], ch: Number(match[2]), num: Number(match[3]), sub: at < 0 ? null : key.slice(at + 1) };
}

function baseLabel(kind: string, ch: number, num: number): string {
  switch (kind) {
    case 'cc':
      return `MIDI CC${num} · ch${ch}`;
    case 'pc':
      return `MIDI PC${num} · ch${ch}`;
    case 'pb':
      return `MIDI Pitch Bend · ch${ch}`;
    default:
      return `MIDI ${NOTE_NAMES[num % 12]}${Math.floor(num / 12) - 1} (${num}) · ch${ch}`;
  }
}

/**
 * The label of a key: "MIDI C4 (60) · ch1", "MIDI CC7 · ch2", ...; a sub-key "@i" or
 * "@device.i" adds the device and the target's number counted from 1. A text that is not a
 * key is shown as it is.
 */
export function midiKeyLabel(key: string): string {
  const parsed = parseKey(key);
  if (!parsed) return key;
  const base = baseLabel(parsed.kind, parsed.ch, parsed.num);
  if (parsed.sub === null) return base;
  const dot = parsed.sub.lastIndexOf('.');
  const device = dot < 0 ? '' : parsed.sub.slice(0, dot);
  const index = Number(dot < 0 ? parsed.sub : parsed.sub.slice(dot + 1));
  const n = Number.isInteger(index) && parsed.sub !== '' ? String(index + 1) : parsed.sub;
  return device ? `${base} · ${device} · ${n}` : `${base} · ${n}`;
}

/** "speedFactor" -> "Speed Factor". */
function readable(segment: string): string {
  const spaced = segment.replace(/([a-z])([A-Z])/g, '$1 $2');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

/** The name of a Resolume parameter: "Layer 2 · Opacity", "Master", "tempocontroller · Tempo". */
export function paramLabel(address: string): string {
  if (address === '/composition/master') return 'Master';
  const segments = address.split('/').filter((s) => s !== '');
  if (segments.length === 0) return address;
  const name = readable(segments[segments.length - 1]);
  const slot = slotLabel(address);
  if (slot) return `${slot} · ${name}`;
  return segments.length >= 2 ? `${segments[segments.length - 2]} · ${name}` : name;
}

const LAYER_SLOT = /^\/composition\/(?:groups\/(\d+)\/)?layers\/(\d+)\/(?:clips\/\d+\/connect|clear)$/;
const COLUMN_SLOT = /^\/composition\/(?:groups\/(\d+)\/)?columns\/\d+\/connect$/;

/**
 * What an address occupies in Resolume: a layer shows one clip at a time ("layer:G/L"), a
 * column connect takes the whole composition or group ("column:G"); any other address is its
 * own slot.
 */
export function slotOf(address: string): string {
  const lower = address.toLowerCase();
  const layer = LAYER_SLOT.exec(lower);
  if (layer) return `layer:${layer[1] ?? ''}/${layer[2]}`;
  const column = COLUMN_SLOT.exec(lower);
  if (column) return `column:${column[1] ?? ''}`;
  return lower;
}

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '::1']);

function sameHost(a: string, b: string): boolean {
  const x = a.trim().toLowerCase();
  const y = b.trim().toLowerCase();
  return x === y || (LOOPBACK.has(x) && LOOPBACK.has(y));
}

/** The host of an "ip:port" or "[ip]:port" source. */
function hostOf(from: string): string {
  const text = from.trim();
  if (text.startsWith('[')) {
    const end = text.indexOf(']');
    return end < 0 ? text.slice(1) : text.slice(1, end);
  }
  const colon = text.lastIndexOf(':');
  return colon < 0 ? text : text.slice(0, colon);
}

/**
 * The OSC Out an address was heard from, by the sender's host. Only a show with two or more
 * OSC Outs needs to tell them apart; otherwise undefined.
 */
export function outFor(state: { resolumeInstances: readonly OscOut[] }, from: string): string | undefined {
  const outs = state.resolumeInstances.filter((out) => typeof out.host === 'string' && out.host.trim() !== '');
  if (outs.length < 2) return undefined;
  const host = hostOf(from);
  if (!host) return undefined;
  return outs.find((out) => sameHost(out.host, host))?.id;
}

/**
 * The colour of a new recording cue: the first REC colour no keyed cue of the list uses yet,
 * else the colours in turn by the number of keyed cues.
 */
export function recColor(cues: ReadonlyArray<{ midiKey?: unknown; color?: unknown }>): string {
  const keyed = cues.filter((cue) => typeof cue.midiKey === 'string' && cue.midiKey !== '');
  const used = new Set(keyed.map((cue) => (typeof cue.color === 'string' ? cue.color.toLowerCase() : '')));
  return REC_COLORS.find((color) => !used.has(color.toLowerCase())) ?? REC_COLORS[keyed.length % REC_COLORS.length];
}

/** A pad's colour by its key: neighbouring notes, CCs and PCs get different colours. */
export function padColor(key: string): string {
  const parsed = parseKey(key);
  const num = parsed ? parsed.num : 0;
  const shift = parsed?.kind === 'cc' ? 3 : parsed?.kind === 'pc' ? 5 : 0;
  return PAD_COLORS[(num + shift) % PAD_COLORS.length];
}
