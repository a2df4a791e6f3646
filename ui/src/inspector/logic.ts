// What the inspector shows and writes, as pure functions over the store's plain records: which
// form the selection calls for, the value field of a Float cue, the follow mode line, what Play
// Now does, the picker's list and the routing line. The components stay a thin layer over these.

import { oscAddressSpec, toNormalized, type OscValueSpec } from '../catalogue';
import { clipFollowModeOfCue, columnFollowMode, parseClipConnect, parseColumnConnect } from '../model/helpers';
import type { Clip, Cue, FollowClip, OscOut, OscSeenEntry, StoreData } from '../model/types';
import { displayDecimals, valueRange } from '../timeline/keyframes/geometry';

export type InspectorForm =
  | { kind: 'music'; clip: Clip }
  | { kind: 'batch'; clips: number; cues: number }
  | { kind: 'empty' }
  | { kind: 'cue'; cue: Cue; clip: Clip | null };

export type SelectionState = Pick<StoreData, 'clips' | 'cues' | 'selectedClipId' | 'selectedClipIds' | 'selectedCueId'>;

/** The form the selection calls for; the first rule that matches wins. */
export function inspectorForm(state: SelectionState): InspectorForm {
  const clip = state.selectedClipId ? (state.clips[state.selectedClipId] ?? null) : null;
  if (clip?.isMusic) return { kind: 'music', clip };
  if (state.selectedClipIds.length > 1) {
    const cueIds = new Set<string>();
    for (const id of state.selectedClipIds) {
      const cueId = state.clips[id]?.cueId;
      if (cueId && state.cues[cueId]) cueIds.add(cueId);
    }
    if (cueIds.size > 0) return { kind: 'batch', clips: state.selectedClipIds.length, cues: cueIds.size };
  }
  const cueId = clip ? clip.cueId : state.selectedCueId;
  const cue = cueId ? (state.cues[cueId] ?? null) : null;
  if (!cue) return { kind: 'empty' };
  return { kind: 'cue', cue, clip: clip && clip.cueId === cue.id ? clip : null };
}

/** The value spec of a number the Float value field edits, or null when the address takes none. */
export function numericSpec(address: string): OscValueSpec | null {
  const value = oscAddressSpec(address).value;
  return value && (value.kind === 'float' || value.kind === 'int') ? value : null;
}

/** The step of the number field and slider for a value spec. */
export function valueStep(spec: OscValueSpec): number {
  if (spec.kind === 'int') return 1;
  const range = valueRange(spec);
  if (range.span <= 1.0001) return 0.0001;
  if (range.span >= 1000) return 0.1;
  return 0.001;
}

/** Decimals a value of this spec is shown with (the same as the keyframe editor's). */
export function valueDecimals(spec: OscValueSpec): number {
  return displayDecimals(valueRange(spec));
}

/** A typed or dragged value made fit to send: a non-number gives the default, then clamped and rounded. */
export function committedValue(input: unknown, spec: OscValueSpec): number {
  const range = valueRange(spec);
  const text = typeof input === 'string' ? input.trim() : input;
  let value = text === '' || text === null || text === undefined ? NaN : Number(text);
  if (!Number.isFinite(value)) value = range.def;
  value = Math.min(range.max, Math.max(range.min, value));
  return range.isInt ? Math.round(value) : value;
}

/** The line under the value field telling what Resolume is sent. */
export type ValueLegend =
  | { key: 'inspector.sentNormalized'; text: string }
  | { key: 'inspector.sentDirect'; text: string }
  | { key: 'inspector.intLegend'; text: '' };

export function valueLegend(spec: OscValueSpec, value: number): ValueLegend {
  if (spec.kind === 'int') return { key: 'inspector.intLegend', text: '' };
  if (spec.norm === false) return { key: 'inspector.sentDirect', text: `${value.toFixed(4)}${spec.unit ?? ''}` };
  return { key: 'inspector.sentNormalized', text: `${toNormalized(spec, value).toFixed(4)} (0.0–1.0)` };
}

export interface EditedValue {
  value: number;
  /** The keyframe being edited, or null for the cue's own argument. */
  keyframe: { clipId: string; index: number } | null;
}

/**
 * The value the Float field edits: the selected keyframe's, when that keyframe belongs to a clip
 * of this cue, else the cue's first argument, else the value description's default.
 */
export function editedValue(
  state: Pick<StoreData, 'clips' | 'selectedKeyframe'>,
  cue: Cue,
  spec: OscValueSpec,
): EditedValue {
  const selected = state.selectedKeyframe;
  if (selected) {
    const clip = state.clips[selected.clipId];
    const point = clip && clip.cueId === cue.id ? clip.keyframes?.[selected.index] : undefined;
    if (point && Number.isFinite(point.v)) {
      return { value: point.v, keyframe: { clipId: selected.clipId, index: selected.index } };
    }
  }
  const first = cue.args?.[0];
  if (first && first.value !== '' && first.value !== null && first.value !== undefined) {
    const value = Number(first.value);
    if (Number.isFinite(value)) return { value, keyframe: null };
  }
  const def = typeof spec.def === 'number' ? spec.def : 0;
  return { value: def, keyframe: null };
}

/** The follow mode text key of a clip follow, or null when the line is not shown. */
export type FollowLineKey = 'follow.colRandom' | 'follow.colOnce' | 'follow.colHold' | 'follow.colLoop';

function modeKey(mode: string): FollowLineKey {
  if (mode === 'once') return 'follow.colOnce';
  if (mode === 'hold') return 'follow.colHold';
  return 'follow.colLoop';
}

/**
 * The mode line under a clip follow's video length: random cannot follow; a video shorter than
 * the clip (by more than half a frame) plays by its play mode; otherwise nothing to say.
 */
export function clipFollowLine(clip: Clip, cue: Cue, fps: number): FollowLineKey | null {
  const mode = clipFollowModeOfCue(clip, cue.oscAddress);
  if (mode === 'random') return 'follow.colRandom';
  const secs = clip.followSecs ?? 0;
  if (secs > 0 && secs * fps < clip.durationFrames - fps / 2) return modeKey(mode);
  return null;
}

export interface ColumnFollowLine {
  layer: number;
  secs: string;
  /** The mode text key, or null when the entry shows no mode. */
  key: FollowLineKey | 'follow.colExact' | null;
}

/** One line per entry of a column follow: its layer, its seconds and, where it applies, its mode. */
export function columnFollowLines(clip: Clip, cue: Cue, fps: number): ColumnFollowLine[] {
  const connect = parseColumnConnect(cue.oscAddress);
  const entries: FollowClip[] = clip.followClips ?? [];
  if (!connect) return [];
  const longest = entries.reduce((most, entry) => Math.max(most, entry.secs || 0), 0);
  const len = Math.max(clip.durationFrames, Math.round(longest * fps));
  return entries.map((entry) => {
    const secs = (entry.secs || 0).toFixed(2);
    if (connect.group !== undefined && !entry.rel) return { layer: entry.layer, secs, key: null };
    const mode = columnFollowMode({ ...entry, group: connect.group }, connect.column);
    const exact = (entry.secs || 0) * fps >= len - fps / 2;
    let key: ColumnFollowLine['key'];
    if (mode === 'random') key = 'follow.colRandom';
    else if (exact) key = 'follow.colExact';
    else key = modeKey(mode);
    return { layer: entry.layer, secs, key };
  });
}

/** The placeholder of the video length field: "?" while unknown, else the clip's own length. */
export function videoLengthPlaceholder(clip: Clip, fps: number): string {
  const seconds = clip.durationFrames / (fps || 25);
  if (clip.followAuto || seconds <= 2) return '?';
  return seconds.toFixed(2);
}

/** What Play Now does for a cue. */
export type PlayNowPlan = { kind: 'play'; clip: Clip } | { kind: 'allHidden' } | { kind: 'fire' };

export function playNowPlan(state: Pick<StoreData, 'clips' | 'activeFolderId'>, cue: Cue): PlayNowPlan {
  let any = false;
  let earliest: Clip | null = null;
  for (const clip of Object.values(state.clips)) {
    if (clip.cueId !== cue.id || clip.folderId !== state.activeFolderId) continue;
    any = true;
    if (clip.hidden) continue;
    if (!earliest || clip.startFrame < earliest.startFrame) earliest = clip;
  }
  if (earliest) return { kind: 'play', clip: earliest };
  return any ? { kind: 'allHidden' } : { kind: 'fire' };
}

export const PICKER_LIST_MAX = 10;
export const PICKER_CAPTURE_MS = 1050;

/** The float addresses the picker heard, newest first, at most ten. */
export function pickerEntries(seen: Record<string, OscSeenEntry>): Array<{ address: string; value: number | null }> {
  const rows: Array<{ address: string; value: number | null; at: number }> = [];
  for (const address of Object.keys(seen)) {
    const entry = seen[address];
    if (!entry || entry.kind !== 'float') continue;
    rows.push({ address, value: entry.value, at: entry.touchedAt || entry.lastAt || 0 });
  }
  rows.sort((a, b) => b.at - a.at);
  return rows.slice(0, PICKER_LIST_MAX).map(({ address, value }) => ({ address, value }));
}

export interface RouteLines {
  to: string[];
  /** Outputs with a host that a cue sent to every output still does not reach. */
  off: string[];
}

function outLabel(out: OscOut): string {
  return `${out.name} (${out.host.trim()}:${out.port})`;
}

/** The targets a cue goes to, by output name where one matches, and the outputs it misses. */
export function routeLines(
  cue: Cue,
  targets: ReadonlyArray<{ host: string; port: number }>,
  outs: readonly OscOut[],
): RouteLines {
  const matching = (target: { host: string; port: number }) =>
    outs.find((out) => out.host.trim() === String(target.host).trim() && Number(out.port) === Number(target.port));
  const to = targets.map((target) => {
    const out = matching(target);
    return out ? outLabel(out) : `${target.host}:${target.port}`;
  });
  const toEvery = !cue.oscOutId || cue.oscOutId === 'all' || !outs.some((out) => out.id === cue.oscOutId);
  const off = toEvery
    ? outs
        .filter((out) => out.host.trim() !== '')
        .filter((out) => !targets.some((target) => matching(target) === out))
        .map(outLabel)
    : [];
  return { to, off };
}

/** OSC input is ready when AUTO TRIGGER is on and some OSC Out is connected. */
export function oscInputReady(state: Pick<StoreData, 'autoTrigger' | 'resolumeInstances'>): boolean {
  return state.autoTrigger && state.resolumeInstances.some((out) => out.connected);
}

/** The program's OSC In port: the first OSC In's, else the LTC settings', else 7000. */
export function oscInPort(state: Pick<StoreData, 'oscInputs' | 'ltc'>): number {
  const first = state.oscInputs[0]?.port;
  if (Number.isFinite(first) && (first as number) > 0) return first as number;
  const fromLtc = state.ltc?.oscInputPort;
  return Number.isFinite(fromLtc) && fromLtc > 0 ? fromLtc : 7000;
}

/** Which follow a cue address allows: a clip, a column, or none. */
export function followTarget(address: string): { clip: { layer: number; clip: number } | null; column: ReturnType<typeof parseColumnConnect> } {
  return { clip: parseClipConnect(address), column: parseColumnConnect(address) };
}
