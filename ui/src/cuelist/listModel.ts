// What the cue list shows and what a click selects, as pure functions over the store's records:
// the folders a search leaves, the active folder's cues in display order (by their earliest
// clip), the range a Shift-click selects, and the slice of a long list that is rendered.

import { entryOf } from '../model/maps';
import { formatTc } from '../model/timecode';
import type { ClipId, ClipMap, Cue, CueId, CueMap, Folder, FolderId } from '../model/types';

/** The search text as it is compared: trimmed and in lower case. */
export function searchKey(text: string): string {
  return String(text ?? '').trim().toLowerCase();
}

/** Whether a cue matches the search `query` (already a searchKey): name, address and trigger time. */
export function cueMatches(cue: Cue, query: string, fps: number): boolean {
  if (!query) return true;
  const haystack = `${cue.name ?? ''} ${cue.oscAddress ?? ''} ${formatTc(cue.triggerFrame, fps)}`.toLowerCase();
  return haystack.includes(query);
}

/** The cues of a folder that exist, in the folder's own order. */
export function folderCues(folder: Folder, cues: CueMap): Cue[] {
  const out: Cue[] = [];
  for (const id of folder.children) {
    const cue = entryOf(cues, id);
    if (cue) out.push(cue);
  }
  return out;
}

// The list sorts again whenever a cue changes, as on every key typed into a cue's name; the
// order's keys change only with the clips, and a large show has thousands of them.
const earliestByClips = new WeakMap<ClipMap, Map<FolderId, ReadonlyMap<CueId, number>>>();

/**
 * Each cue's earliest start frame among the folder's cue clips (music clips do not count),
 * worked out once per clips map and folder.
 */
export function earliestClipFrames(clips: ClipMap, folderId: FolderId): ReadonlyMap<CueId, number> {
  let byFolder = earliestByClips.get(clips);
  if (!byFolder) {
    byFolder = new Map();
    earliestByClips.set(clips, byFolder);
  }
  const known = byFolder.get(folderId);
  if (known) return known;
  const keys = new Map<CueId, number>();
  for (const clip of Object.values(clips)) {
    if (clip.folderId !== folderId || clip.isMusic || !clip.cueId) continue;
    const earliest = keys.get(clip.cueId);
    if (earliest === undefined || clip.startFrame < earliest) keys.set(clip.cueId, clip.startFrame);
  }
  byFolder.set(folderId, keys);
  return keys;
}

/**
 * The folder's cues as the list shows them: cues with clips first by their earliest clip, then
 * cues without clips; equal keys keep the folder's order (the sort is stable).
 */
export function sortedCues(folder: Folder, cues: CueMap, clips: ClipMap): Cue[] {
  const keys = earliestClipFrames(clips, folder.id);
  const keyOf = (cue: Cue): number => keys.get(cue.id) ?? Number.POSITIVE_INFINITY;
  return folderCues(folder, cues).sort((a, b) => {
    const ka = keyOf(a);
    const kb = keyOf(b);
    return ka === kb ? 0 : ka < kb ? -1 : 1;
  });
}

/** The cues the active folder's list displays: sorted by clip time, then filtered by the search. */
export function displayedCues(folder: Folder, cues: CueMap, clips: ClipMap, query: string, fps: number): Cue[] {
  const sorted = sortedCues(folder, cues, clips);
  return query ? sorted.filter((cue) => cueMatches(cue, query, fps)) : sorted;
}

/** The folders listed for a search: all without one, else those named by it or holding a matching cue. */
export function visibleFolders(folders: readonly Folder[], cues: CueMap, query: string, fps: number): Folder[] {
  if (!query) return [...folders];
  return folders.filter(
    (folder) =>
      folder.name.toLowerCase().includes(query) || folderCues(folder, cues).some((cue) => cueMatches(cue, query, fps)),
  );
}

/** The last plain or Ctrl/Cmd click of the list, from which a Shift-click selects. */
export interface RangeAnchor {
  folderId: FolderId;
  cueId: CueId;
}

/**
 * The cues a Shift-click on `cueId` selects: the run of the displayed list between the anchor and
 * it, both included. Only what the operator sees counts: the display order (by clip time) and the
 * search decide, not the folder's stored order. Without an anchor in that list, the cue alone.
 */
export function shiftRange(
  displayed: readonly CueId[],
  anchor: RangeAnchor | null,
  folderId: FolderId,
  cueId: CueId,
): CueId[] {
  const to = displayed.indexOf(cueId);
  const from = anchor && anchor.folderId === folderId ? displayed.indexOf(anchor.cueId) : -1;
  if (to < 0 || from < 0) return [cueId];
  return displayed.slice(Math.min(from, to), Math.max(from, to) + 1);
}

/** The multi-selection after a Ctrl/Cmd-click on `cueId`. */
export function toggledSelection(selected: readonly CueId[], cueId: CueId): CueId[] {
  return selected.includes(cueId) ? selected.filter((id) => id !== cueId) : [...selected, cueId];
}

/** The store fields a plain click on a cue sets: the cue, every clip of it in any folder. */
export function clickSelection(
  clips: ClipMap,
  cueId: CueId,
): { selectedCueId: CueId; selectedClipIds: ClipId[]; selectedClipId: ClipId | null; selectedCueIds: CueId[] } {
  const ids = Object.values(clips)
    .filter((clip) => clip.cueId === cueId)
    .map((clip) => clip.id);
  return { selectedCueId: cueId, selectedClipIds: ids, selectedClipId: ids.length === 1 ? ids[0] : null, selectedCueIds: [] };
}

/** Whether a card shows as selected: the selected cue, in the multi-selection, or the cue of a selected clip. */
export function selectedCueSet(
  selectedCueId: CueId | null,
  selectedCueIds: readonly CueId[],
  selectedClipIds: readonly ClipId[],
  clips: ClipMap,
): Set<CueId> {
  const set = new Set<CueId>(selectedCueIds);
  if (selectedCueId) set.add(selectedCueId);
  for (const id of selectedClipIds) {
    const cueId = entryOf(clips, id)?.cueId;
    if (cueId) set.add(cueId);
  }
  return set;
}

/** Lists longer than this render only the cards in view. */
export const VIRTUAL_THRESHOLD = 60;
/** Cards rendered beyond each edge of the view. */
export const VIRTUAL_OVERSCAN = 10;
/** Cards rendered before the view has been measured. */
export const VIRTUAL_FIRST = 40;
export const CARD_GAP_PX = 6;
/** Card pitch (height and gap) until a card has been measured. */
export const DEFAULT_PITCH_PX = 56;

/**
 * The cards [start, end) to render when the list's first card sits `listTop` pixels below the
 * view's top edge (negative once scrolled past) in a view `viewHeight` high.
 */
export function virtualRange(
  count: number,
  pitch: number,
  listTop: number,
  viewHeight: number,
): { start: number; end: number } {
  const step = pitch > 0 ? pitch : DEFAULT_PITCH_PX;
  const first = Math.floor(-listTop / step);
  const last = Math.ceil((viewHeight - listTop) / step);
  const start = Math.max(0, Math.min(count, first - VIRTUAL_OVERSCAN));
  const end = Math.max(start, Math.min(count, last + VIRTUAL_OVERSCAN));
  return { start, end };
}

/** Whether a drop at `y` on a row from `top` to `bottom` goes after the row (its lower half). */
export function dropsAfter(y: number, top: number, bottom: number): boolean {
  return y >= (top + bottom) / 2;
}

/**
 * The folder `moveFolder` inserts before when `dragged` is dropped on `target`: the target itself
 * for its upper half, the folder after it for the lower half (null: to the end).
 */
export function folderDropBefore(
  folders: readonly Folder[],
  dragged: FolderId,
  target: FolderId,
  after: boolean,
): FolderId | null | undefined {
  if (dragged === target) return undefined;
  if (!after) return target;
  const rest = folders.filter((f) => f.id !== dragged);
  const at = rest.findIndex((f) => f.id === target);
  if (at < 0) return undefined;
  return rest[at + 1]?.id ?? null;
}
