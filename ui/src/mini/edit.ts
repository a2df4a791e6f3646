// Edits sent by the mini window, applied to the show by the main window. The mini window only
// asks: this side alone decides what an edit may touch (the active folder's clips, never a
// recording track, a locked track or a music clip of the folder that is playing), and reports
// the number of each edit it has handled (the highest goes out as `ack` in the next mini state).

import { COMMANDS, runCommand } from '../commands/table';
import { entryOf } from '../model/maps';
import type { Clip, ClipId, Folder, Track } from '../model/types';
import { useStore } from '../store/useStore';
import type { Store } from '../store/types';
import type { MiniMove } from './types';

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

interface Scope {
  state: Store;
  folder: Folder;
  /** The folder is the one the running transport plays: its music is off limits. */
  live: boolean;
}

const trackIn = (folder: Folder, id: string): Track | undefined => folder.tracks.find((track) => track.id === id);

function usableClip(scope: Scope, id: string): Clip | undefined {
  const clip = entryOf(scope.state.clips, id);
  if (!clip || clip.folderId !== scope.folder.id) return undefined;
  const track = trackIn(scope.folder, clip.track);
  return track && track.kind !== 'rec' ? clip : undefined;
}

/** A clip the edit may change, not only select or copy. */
function changeable(scope: Scope, clip: Clip): boolean {
  if (trackIn(scope.folder, clip.track)?.locked) return false;
  return !(clip.isMusic && scope.live);
}

function usableIds(scope: Scope, ids: unknown): ClipId[] {
  if (!Array.isArray(ids)) return [];
  const unique = [...new Set(ids.map((id) => String(id)))];
  return unique.filter((id) => usableClip(scope, id) !== undefined);
}

function changeableIds(scope: Scope, ids: ClipId[]): ClipId[] {
  return ids.filter((id) => {
    const clip = usableClip(scope, id);
    return clip !== undefined && changeable(scope, clip);
  });
}

/** The track a clip may move to: another lane of the folder that takes its kind and is open. */
function targetTrack(scope: Scope, clip: Clip, id: unknown): string | undefined {
  if (typeof id !== 'string' || id === clip.track) return undefined;
  const track = trackIn(scope.folder, id);
  if (!track || track.locked || track.kind === 'rec') return undefined;
  const fits = clip.isMusic ? track.kind === 'audio' : track.kind !== 'audio';
  return fits ? track.id : undefined;
}

function movePatches(scope: Scope, places: unknown): Record<ClipId, Partial<Clip>> {
  const patches: Record<ClipId, Partial<Clip>> = {};
  if (!isObject(places)) return patches;
  for (const [id, place] of Object.entries(places)) {
    const clip = usableClip(scope, id);
    if (!clip || !changeable(scope, clip) || !isObject(place)) continue;
    const { s, d, tr, ao } = place as MiniMove;
    const patch: Partial<Clip> = {};
    if (finite(s)) patch.startFrame = Math.max(0, Math.round(s));
    if (finite(d)) patch.durationFrames = Math.max(1, Math.round(d));
    const track = targetTrack(scope, clip, tr);
    if (track) patch.track = track;
    if (clip.isMusic && finite(ao)) patch.audioOffset = Math.max(0, ao);
    if (Object.keys(patch).length > 0) patches[id] = patch;
  }
  return patches;
}

function run(edit: Json): void {
  const state = useStore.getState();
  const folder = state.folders.find((f) => f.id === state.activeFolderId);
  if (!folder) return;
  const scope: Scope = { state, folder, live: state.running && state.playingFolderId === folder.id };
  const ids = usableIds(scope, edit.ids);
  const store = (): Store => useStore.getState();

  switch (edit.op) {
    case 'sel':
      store().setSelectedClipIds(ids);
      break;
    case 'move': {
      const patches = movePatches(scope, edit.p);
      if (Object.keys(patches).length === 0) break;
      // One gesture of the mini window, one undo step.
      store().updateClips(patches);
      store().commitClip();
      break;
    }
    case 'del': {
      const doomed = changeableIds(scope, ids);
      if (doomed.length === 0) break;
      store().setSelectedClipIds(doomed);
      store().deleteSelectedClips();
      break;
    }
    case 'copy': {
      const cut = edit.cut === true;
      const taken = cut ? changeableIds(scope, ids) : ids;
      store().setSelectedClipIds(taken);
      store().copySelectedClips(cut);
      break;
    }
    case 'paste':
      runCommand(COMMANDS.pasteClips, { store: store() });
      break;
    case 'dup':
      // Without clips to copy, a paste would drop the clipboard's old content instead.
      if (ids.length === 0) break;
      store().setSelectedClipIds(ids);
      store().copySelectedClips(false);
      store().pasteClipsToActiveFolder();
      break;
    case 'hide': {
      const flipped = changeableIds(scope, ids);
      if (flipped.length > 0) store().toggleClipsHidden(flipped);
      break;
    }
    case 'nudge': {
      const frames = finite(edit.d) ? Math.round(edit.d) : 0;
      const moved = changeableIds(scope, ids);
      if (moved.length === 0 || frames === 0) break;
      store().setSelectedClipIds(moved);
      store().moveSelectedClipsBy(frames);
      break;
    }
    case 'undo':
      store().undo();
      break;
    case 'redo':
      store().redo();
      break;
    default:
      break;
  }
}

/**
 * Apply one "mini-edit" payload (its JSON text or the object). Unreadable or unknown edits
 * change nothing. Gives the edit's number (null without one), which counts as handled whatever
 * the edit did, so the mini window drops its previews either way.
 */
export function applyMiniEdit(payload: unknown): number | null {
  let edit: unknown = payload;
  if (typeof payload === 'string') {
    try {
      edit = JSON.parse(payload);
    } catch {
      return null;
    }
  }
  if (!isObject(edit)) return null;
  try {
    run(edit);
  } catch (error) {
    console.error('mini edit failed:', error);
  }
  return finite(edit.n) ? edit.n : null;
}
