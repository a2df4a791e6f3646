// Pieces several slices of the store share.

import { oscAddressSpec } from '../catalogue';
import { emptyMap, entryOf, hasKey } from '../model/maps';
import type { ClipMap, Cue, CueMap, Folder, Keyframe, Snapshot, StoreData } from '../model/types';

export function snapshotOf(state: StoreData): Snapshot {
  return {
    folders: state.folders,
    cues: state.cues,
    clips: state.clips,
    musicLibrary: state.musicLibrary,
    fps: state.fps,
    activeFolderId: state.activeFolderId,
    tracks: state.tracks,
  };
}

export function folderOf(state: Pick<StoreData, 'folders'>, id: string | null | undefined): Folder | undefined {
  return state.folders.find((folder) => folder.id === id);
}

export function activeFolderOf(state: Pick<StoreData, 'folders' | 'activeFolderId'>): Folder | undefined {
  return folderOf(state, state.activeFolderId);
}

/** Three seconds of frames at the project fps (30 when 0). */
export function threeSeconds(fps: number): number {
  return Math.round(3 * fps) || 30;
}

/** Whole frames per second of the project for conversions (30 when it rounds to 0). */
export function roundFps(fps: number): number {
  return Math.round(fps) || 30;
}

/**
 * The flat two-point curve a float cue's clip starts with, or null when the cue is not a float
 * cue of a float address (connect and select addresses take presses, not curves).
 */
export function startingKeyframes(address: string, mode: string): Keyframe[] | null {
  if (mode !== 'float' || !address) return null;
  const lower = address.toLowerCase();
  if (lower.endsWith('connect') || lower.endsWith('select')) return null;
  const value = oscAddressSpec(address).value;
  if (!value || value.kind !== 'float') return null;
  const d =
    typeof value.def === 'number' ? value.def : ((value.min ?? 0) + (value.max ?? 1)) / 2;
  return [
    { t: 0, v: d },
    { t: 1, v: d },
  ];
}

/** The selection after a change of the show: ids that no longer exist are dropped. */
export function repairedSelection(
  state: StoreData,
  next: { clips: ClipMap; cues: CueMap; musicLibrary: StoreData['musicLibrary'] },
): Partial<StoreData> {
  const selectedClipIds = state.selectedClipIds.filter((id) => hasKey(next.clips, id));
  const selectedClipId =
    state.selectedClipId && hasKey(next.clips, state.selectedClipId)
      ? state.selectedClipId
      : selectedClipIds.length === 1
        ? selectedClipIds[0]
        : null;
  const songIds = new Set(next.musicLibrary.map((song) => song.id));
  return {
    selectedClipIds,
    selectedClipId,
    selectedCueIds: state.selectedCueIds.filter((id) => hasKey(next.cues, id)),
    selectedCueId: state.selectedCueId && hasKey(next.cues, state.selectedCueId) ? state.selectedCueId : null,
    selectedMusicIds: state.selectedMusicIds.filter((id) => songIds.has(id)),
    selectedKeyframe: null,
    selectedKeyframeIdx: null,
  };
}

/** cues and clips without the given cues and every clip of them; folders without their ids. */
export function withoutCues(
  state: Pick<StoreData, 'cues' | 'clips' | 'folders'>,
  cueIds: Iterable<string>,
): { cues: CueMap; clips: ClipMap; folders: Folder[] } {
  const gone = new Set(cueIds);
  const cues: CueMap = emptyMap();
  for (const [id, cue] of Object.entries(state.cues)) if (!gone.has(id)) cues[id] = cue;
  const clips: ClipMap = emptyMap();
  for (const [id, clip] of Object.entries(state.clips)) {
    if (!(clip.cueId && gone.has(clip.cueId))) clips[id] = clip;
  }
  const folders = state.folders.map((folder) =>
    folder.children.some((id) => gone.has(id)) ? { ...folder, children: folder.children.filter((id) => !gone.has(id)) } : folder,
  );
  return { cues, clips, folders };
}

export function cueOf(state: Pick<StoreData, 'cues'>, id: string | null | undefined): Cue | undefined {
  return entryOf(state.cues, id);
}

export function finite(value: unknown, fallback: number): number {
  const n = Number(value);
  return value !== null && value !== undefined && value !== '' && Number.isFinite(n) ? n : fallback;
}

export function validPort(port: unknown): boolean {
  const n = Number(port);
  return Number.isInteger(n) && n >= 1 && n <= 65535;
}

/** The number rounded to three decimal places. */
export const round3 = (n: number): number => Math.round(n * 1000) / 1000;

/** The folders with one folder's offset set. */
export function withFolderOffset(
  state: Pick<StoreData, 'folders'>,
  folderId: string,
  offset: number,
): Pick<StoreData, 'folders'> {
  return {
    folders: state.folders.map((f) => (f.id === folderId ? { ...f, offsetFrames: offset } : f)),
  };
}

/** Swaps the selected positions one place in direction, a selected block moving as one. */
export function moveSelectedBy<T>(list: T[], isSelected: (item: T) => boolean, direction: number): T[] {
  const out = [...list];
  const positions = out.map((item, i) => (isSelected(item) ? i : -1)).filter((i) => i >= 0);
  if (direction < 0) {
    for (const i of positions) {
      if (i === 0 || isSelected(out[i - 1])) continue;
      [out[i - 1], out[i]] = [out[i], out[i - 1]];
    }
  } else {
    for (const i of positions.reverse()) {
      if (i === out.length - 1 || isSelected(out[i + 1])) continue;
      [out[i + 1], out[i]] = [out[i], out[i + 1]];
    }
  }
  return out;
}
