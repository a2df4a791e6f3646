// The arithmetic of moving and trimming clips. A drag records every member's values at the press;
// each pointer position then gives the patches to store, computed afresh from the press so that
// rounding never accumulates. Nothing here touches the store or the DOM.

import { acceptsCueClips } from '../../model/helpers';
import type { Clip, Track } from '../../model/types';
import type { HandoffMode as ClipDragMode } from '../laneShared';

/** One dragged clip as it was at the press. */
export interface DragMember {
  id: string;
  isMusic: boolean;
  start: number;
  length: number;
  lane: string;
  /** Seconds of the song skipped before the clip (music clips), as at the press. */
  offset: number | undefined;
}

export interface DragRecord {
  mode: ClipDragMode;
  pressX: number;
  /** The pressed clip first, then the other members of a group. */
  members: DragMember[];
  group: boolean;
  /** Frames the pressed clip snaps to (single drags only). */
  candidates: number[];
}

export type ClipPatch = Partial<Pick<Clip, 'startFrame' | 'durationFrames' | 'track' | 'audioOffset'>>;

export function memberOf(clip: Clip): DragMember {
  return {
    id: clip.id,
    isMusic: clip.isMusic,
    start: clip.startFrame,
    length: clip.durationFrames,
    lane: clip.track,
    offset: clip.isMusic ? clip.audioOffset : undefined,
  };
}

/** Frames the pointer moved since the press. */
export function dragFrames(pressX: number, x: number, zoom: number): number {
  return (x - pressX) / zoom;
}

/** Lanes of the class that holds `music` clips (audio lanes) or cue clips (all others), in order. */
export function classLanes(lanes: readonly Track[], music: boolean): Track[] {
  return lanes.filter((lane) => (music ? lane.kind === 'audio' : acceptsCueClips(lane)));
}

/** The lane a single moved clip goes to: the lane under the pointer when it may take it. */
export function singleMoveLane(member: DragMember, under: Track | null): string {
  if (!under || under.locked) return member.lane;
  const fits = member.isMusic ? under.kind === 'audio' : acceptsCueClips(under);
  return fits ? under.id : member.lane;
}

/** The new start of a single moved clip: its start or, failing that, its end snaps. */
export function singleMoveStart(member: DragMember, dx: number, snap: (frame: number) => number): number {
  const n = Math.max(0, Math.round(member.start + dx));
  const s = snap(n);
  if (s !== n) return s;
  const e = snap(n + member.length);
  if (e !== n + member.length) return Math.max(0, e - member.length);
  return n;
}

/** Frames the group moves: never so far that a member goes below frame 0. */
export function groupShift(members: readonly DragMember[], dx: number): number {
  let lowest = Infinity;
  for (const m of members) lowest = Math.min(lowest, m.start);
  return Math.max(-lowest, Math.round(dx));
}

/**
 * Lanes a group moves by: the pointer's lane index minus the pressed clip's, within the pressed
 * clip's class, limited so every member stays within the lanes of its own class.
 */
export function groupLaneShift(members: readonly DragMember[], lanes: readonly Track[], under: Track | null): number {
  const pressed = members[0];
  if (!pressed || !under) return 0;
  const own = classLanes(lanes, pressed.isMusic);
  const to = own.findIndex((l) => l.id === under.id);
  const from = own.findIndex((l) => l.id === pressed.lane);
  if (to < 0 || from < 0) return 0;
  let k = to - from;
  const audio = classLanes(lanes, true);
  const cue = classLanes(lanes, false);
  for (const m of members) {
    const list = m.isMusic ? audio : cue;
    const at = list.findIndex((l) => l.id === m.lane);
    if (at < 0) continue;
    k = Math.min(Math.max(k, -at), list.length - 1 - at);
  }
  return k;
}

/** The lane `k` places further in the member's class list, unless that lane is locked. */
export function shiftedLane(member: DragMember, lanes: readonly Track[], k: number): string {
  if (k === 0) return member.lane;
  const list = classLanes(lanes, member.isMusic);
  const at = list.findIndex((l) => l.id === member.lane);
  const target = at < 0 ? undefined : list[at + k];
  return target && !target.locked ? target.id : member.lane;
}

/** Length after a right trim of a single clip; the end snaps. */
export function singleRightLength(member: DragMember, dx: number, snap: (frame: number) => number): number {
  const end = member.start + Math.max(1, Math.round(member.length + dx));
  return Math.max(1, snap(end) - member.start);
}

export function groupRightLength(member: DragMember, dx: number): number {
  return Math.max(1, member.length + Math.round(dx));
}

/** The earliest start a left trim may reach: a music clip cannot start before its song does. */
export function lowestStart(member: DragMember, fps: number): number {
  if (!member.isMusic) return 0;
  return Math.max(0, member.start - Math.floor((member.offset ?? 0) * fps));
}

/**
 * A left trim to `wanted` (snapped by the caller for single clips): the new start, the length and,
 * for music, the audio offset that keeps the song where it was.
 */
export function leftTrim(member: DragMember, wanted: number, fps: number): ClipPatch {
  const lowest = lowestStart(member, fps);
  const start = Math.min(Math.max(wanted, lowest), member.start + member.length - 1);
  const patch: ClipPatch = {
    startFrame: start,
    durationFrames: Math.max(1, member.length - (start - member.start)),
  };
  if (member.isMusic) patch.audioOffset = Math.max(0, (member.offset ?? 0) + (start - member.start) / fps);
  return patch;
}

export interface DragInput {
  /** Frames the pointer moved since the press. */
  dx: number;
  /** The lane under the pointer. */
  under: Track | null;
  lanes: readonly Track[];
  fps: number;
  snap: (frame: number) => number;
}

/** The patches of every member for one pointer position. */
export function dragPatches(record: DragRecord, input: DragInput): Map<string, ClipPatch> {
  const { dx, fps, snap } = input;
  const out = new Map<string, ClipPatch>();
  const [pressed] = record.members;
  if (!pressed) return out;

  if (!record.group) {
    if (record.mode === 'move') {
      const startFrame = singleMoveStart(pressed, dx, snap);
      out.set(pressed.id, { startFrame, track: singleMoveLane(pressed, input.under) });
    } else if (record.mode === 'resize-r') {
      out.set(pressed.id, { durationFrames: singleRightLength(pressed, dx, snap) });
    } else {
      const wanted = Math.max(lowestStart(pressed, fps), Math.round(pressed.start + dx));
      out.set(pressed.id, leftTrim(pressed, snap(wanted), fps));
    }
    return out;
  }

  if (record.mode === 'move') {
    const d = groupShift(record.members, dx);
    const k = groupLaneShift(record.members, input.lanes, input.under);
    for (const m of record.members) out.set(m.id, { startFrame: m.start + d, track: shiftedLane(m, input.lanes, k) });
  } else if (record.mode === 'resize-r') {
    for (const m of record.members) out.set(m.id, { durationFrames: groupRightLength(m, dx) });
  } else {
    const d = Math.round(dx);
    for (const m of record.members) out.set(m.id, leftTrim(m, m.start + d, fps));
  }
  return out;
}

/** The patches that put every member back as it was at the press. */
export function restorePatches(record: DragRecord): Map<string, ClipPatch> {
  const out = new Map<string, ClipPatch>();
  for (const m of record.members) {
    const patch: ClipPatch = { startFrame: m.start, durationFrames: m.length, track: m.lane };
    if (m.isMusic) patch.audioOffset = m.offset ?? 0;
    out.set(m.id, patch);
  }
  return out;
}

/** Only the fields of `patch` that differ from `clip`; null when none does. */
export function changedFields(clip: Clip, patch: ClipPatch): ClipPatch | null {
  const out: ClipPatch = {};
  let any = false;
  if (patch.startFrame !== undefined && patch.startFrame !== clip.startFrame) {
    out.startFrame = patch.startFrame;
    any = true;
  }
  if (patch.durationFrames !== undefined && patch.durationFrames !== clip.durationFrames) {
    out.durationFrames = patch.durationFrames;
    any = true;
  }
  if (patch.track !== undefined && patch.track !== clip.track) {
    out.track = patch.track;
    any = true;
  }
  if (patch.audioOffset !== undefined && patch.audioOffset !== (clip.audioOffset ?? 0)) {
    out.audioOffset = patch.audioOffset;
    any = true;
  }
  return any ? out : null;
}
