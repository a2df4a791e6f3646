// Cleaners every load and paste runs: they accept anything and return well-formed values.

import type { CueMessage, FollowClip, FollowMode, Keyframe, OscArg, SongNoteBlock, SongNoteItem } from './types';
import { shortId } from './ids';

export const FOLLOW_MODES: ReadonlySet<string> = new Set<FollowMode>(['loop', 'bounce', 'random', 'once', 'hold']);

export function isFollowMode(value: unknown): value is FollowMode {
  return typeof value === 'string' && FOLLOW_MODES.has(value);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** Finite number of value, else the default (null, absent, booleans and blank texts too). */
export function toNumber(value: unknown, fallback: number): number {
  if (value === null || value === undefined || typeof value === 'boolean') return fallback;
  if (typeof value === 'string' && value.trim() === '') return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

const FIRST_NUMBER = /[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/;

/** The number an OSC argument (or a bare value, or its text) carries; NaN when none. */
export function oscArgNumber(arg: unknown): number {
  if (arg === null || arg === undefined) return NaN;
  if (typeof arg === 'number') return arg;
  let value: unknown = arg;
  if (typeof arg === 'object') {
    const record = arg as Record<string, unknown>;
    value = record.value !== undefined ? record.value : record.val !== undefined ? record.val : arg;
  }
  if (typeof value === 'number') return value;
  if (value === null || value === undefined) return NaN;
  const text = String(value);
  if (text.trim() !== '') {
    const n = Number(text);
    if (!Number.isNaN(n)) return n;
  }
  const match = text.match(FIRST_NUMBER);
  return match ? Number(match[0]) : NaN;
}

const round3 = (n: number): number => Math.round(n * 1000) / 1000;

export function cleanKeyframes(list: unknown): Keyframe[] | undefined {
  if (!Array.isArray(list)) return undefined;
  const points: Keyframe[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue;
    const { t, v } = entry as { t?: unknown; v?: unknown };
    if (typeof t !== 'number' || typeof v !== 'number' || !Number.isFinite(t) || !Number.isFinite(v)) continue;
    points.push({ t: Math.min(1, Math.max(0, t)), v });
  }
  return points.sort((a, b) => a.t - b.t);
}

/**
 * A list of OSC arguments: its plain-object entries; undefined for anything that is not a list
 * (a text, a number, an object or true), so that the key takes its default.
 */
export function cleanOscArgs(list: unknown): OscArg[] | undefined {
  if (!Array.isArray(list)) return undefined;
  return list.filter(isPlainObject) as unknown as OscArg[];
}

/**
 * A trigger cue's extra messages: entries with a text address, each with a list of arguments;
 * undefined when nothing usable is left.
 */
export function cleanCueMessages(list: unknown): CueMessage[] | undefined {
  if (!Array.isArray(list)) return undefined;
  const out: CueMessage[] = [];
  for (const entry of list) {
    if (!isPlainObject(entry) || typeof entry.address !== 'string') continue;
    out.push({ ...entry, address: entry.address, args: cleanOscArgs(entry.args) ?? [] });
  }
  return out.length > 0 ? out : undefined;
}

export function cleanFollowClips(list: unknown): FollowClip[] | undefined {
  if (!Array.isArray(list)) return undefined;
  const out: FollowClip[] = [];
  for (const entry of list) {
    if (!isPlainObject(entry)) continue;
    const layer = Math.round(Number(entry.layer));
    const secs = round3(Number(entry.secs));
    if (!(layer >= 1 && layer <= 999) || !(secs > 0 && secs <= 86400)) continue;
    const clip: FollowClip = { layer, secs };
    if (entry.rel === true) clip.rel = true;
    if (isFollowMode(entry.mode)) clip.mode = entry.mode;
    out.push(clip);
  }
  return out.length > 0 ? out : undefined;
}

// Control characters other than tab and line feed.
const NOTE_CONTROLS = /[\u0000-\u0008\u000B-\u001F]/g;

export function cleanNote(text: unknown): string {
  if (typeof text !== 'string') return '';
  return text.replace(/\r\n?/g, '\n').replace(NOTE_CONTROLS, '').trim().slice(0, 2000);
}

const MAX_NOTE_BLOCKS = 60;
const MAX_NOTE_ITEMS = 200;

function cleanNoteItem(entry: Record<string, unknown>): SongNoteItem {
  const id = typeof entry.id === 'string' && entry.id !== '' ? entry.id.slice(0, 24) : shortId();
  const text = entry.text === undefined || entry.text === null ? '' : String(entry.text).slice(0, 600);
  const raw = entry.t;
  const n = raw === '' || raw === null || raw === undefined || typeof raw === 'boolean' ? NaN : Number(raw);
  const t = Number.isFinite(n) && n >= 0 ? round3(n) : null;
  return { id, text, t };
}

export function cleanSongNotes(list: unknown): SongNoteBlock[] {
  if (!Array.isArray(list)) return [];
  const blocks: SongNoteBlock[] = [];
  for (const entry of list) {
    if (blocks.length >= MAX_NOTE_BLOCKS) break;
    if (!isPlainObject(entry)) continue;
    const children: SongNoteItem[] = [];
    if (Array.isArray(entry.children)) {
      for (const child of entry.children) {
        if (children.length >= MAX_NOTE_ITEMS) break;
        if (isPlainObject(child)) children.push(cleanNoteItem(child));
      }
    }
    blocks.push({ ...cleanNoteItem(entry), children });
  }
  return blocks;
}
