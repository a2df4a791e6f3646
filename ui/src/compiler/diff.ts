// The change set between the schedule the back end holds and a new one. Changed items are
// recognised by identity: the item cache hands out the same object for an unchanged clip.

import type {
  FolderPatch,
  SchedClip,
  SchedFolder,
  SchedFollow,
  SchedHold,
  SchedRamp,
  Schedule,
} from './types';

type Item = SchedClip | SchedHold | SchedRamp | SchedFollow;
type Kind = 'clips' | 'holds' | 'ramps' | 'follows';

const KINDS: Array<[Kind, string]> = [
  ['clips', 'c:'],
  ['holds', 'h:'],
  ['ramps', 'r:'],
  ['follows', 'f:'],
];

export interface HeldFolder {
  id: string;
  offset: number;
  items: Record<Kind, Map<string, Item>>;
}

/** What the back end accepted last, as far as a patch needs to know it. */
export interface HeldSchedule {
  seq: number;
  metaKey: string;
  folders: HeldFolder[];
}

/** Above this many changes (or half the items, when more) a full set is cheaper than a patch. */
export const PATCH_CHANGE_FLOOR = 400;

export function holdSchedule(schedule: Schedule, seq: number, metaKey: string): HeldSchedule {
  return {
    seq,
    metaKey,
    folders: schedule.folders.map((f) => ({
      id: f.id,
      offset: f.offset,
      items: {
        clips: new Map(f.clips.map((i) => [i.id, i])),
        holds: new Map(f.holds.map((i) => [i.id, i])),
        ramps: new Map(f.ramps.map((i) => [i.id, i])),
        follows: new Map(f.follows.map((i) => [i.id, i])),
      },
    })),
  };
}

export function itemCount(folders: readonly SchedFolder[]): number {
  return folders.reduce((n, f) => n + f.clips.length + f.holds.length + f.ramps.length + f.follows.length, 0);
}

export interface ScheduleDiff {
  folders: FolderPatch[];
  changes: number;
}

/** The per-folder patch against `held`, or null when only a full set will do. */
export function diffSchedule(held: HeldSchedule | null, next: Schedule): ScheduleDiff | null {
  if (!held || held.folders.length !== next.folders.length) return null;
  if (next.folders.some((f, i) => f.id !== held.folders[i].id)) return null;
  let changes = 0;
  const folders = next.folders.map((folder, i): FolderPatch => {
    const before = held.folders[i];
    const patch: FolderPatch = {
      id: folder.id,
      offset: folder.offset,
      clips: [],
      holds: [],
      ramps: [],
      follows: [],
      remove: [],
    };
    if (folder.offset !== before.offset) changes += 1;
    for (const [kind, prefix] of KINDS) {
      const heldItems = before.items[kind];
      const listed = patch[kind] as Item[];
      let found = 0;
      const seen = new Set<string>();
      for (const item of folder[kind] as Item[]) {
        const old = heldItems.get(item.id);
        if (old !== undefined && !seen.has(item.id)) found += 1;
        seen.add(item.id);
        if (old !== item) listed.push(item);
      }
      if (found < heldItems.size) {
        for (const id of heldItems.keys()) if (!seen.has(id)) patch.remove.push(prefix + id);
      }
      changes += listed.length;
    }
    changes += patch.remove.length;
    return patch;
  });
  if (changes > Math.max(PATCH_CHANGE_FLOOR, itemCount(next.folders) / 2)) return null;
  return { folders, changes };
}
