// The selection: selected clips (one folder at a time), cues, songs and keyframes. Edits that
// remove things repair it through repairedSelection in ../shared.

import { entryOf, hasKey } from '../../model/maps';
import type { ClipId, CueId, SongId } from '../../model/types';
import type { GetState, SetState, Store } from '../types';

export interface SelectionActions {
  selectClip(id: ClipId | null): void;
  setSelectedClipIds(ids: ClipId[]): void;
  toggleClipSelected(id: ClipId): void;
  selectAllClipsInActiveFolder(): void;
  clearClipSelection(): void;

  setSelectedCueIds(ids: CueId[]): void;
  clearCueSelection(): void;

  setSelectedMusicIds(ids: SongId[]): void;
  clearMusicSelection(): void;

  setSelectedKeyframe(clipId: ClipId | null, index: number | null): void;
  setSelectedKeyframes(clipId: ClipId, indexes: number[]): void;
  toggleKeyframeSelected(clipId: ClipId, index: number, additive: boolean): void;
}

export function createSelectionActions(set: SetState, get: GetState): SelectionActions {
  /** The clip selection of ids, with the cue of a single clip selected too. */
  const selectionFor = (ids: string[]): Partial<Store> => {
    const state = get();
    const only = ids.length === 1 ? entryOf(state.clips, ids[0]) : undefined;
    return {
      selectedClipIds: ids,
      selectedClipId: ids.length === 1 ? ids[0] : null,
      selectedCueId: only ? (only.cueId ?? state.selectedCueId) : state.selectedCueId,
    };
  };

  return {
    selectClip: (id) => {
      const clip = id ? entryOf(get().clips, id) : undefined;
      set({
        selectedClipId: clip ? clip.id : null,
        selectedClipIds: clip ? [clip.id] : [],
        selectedCueId: clip ? clip.cueId : null,
      });
    },

    setSelectedClipIds: (ids) => {
      const clips = get().clips;
      set(selectionFor(ids.filter((id) => hasKey(clips, id))));
    },

    toggleClipSelected: (id) => {
      const state = get();
      const clip = entryOf(state.clips, id);
      if (!clip) return;
      const sameFolder = state.selectedClipIds.filter((sid) => entryOf(state.clips, sid)?.folderId === clip.folderId);
      const ids = sameFolder.includes(id) ? sameFolder.filter((sid) => sid !== id) : [...sameFolder, id];
      set(selectionFor(ids));
    },

    selectAllClipsInActiveFolder: () => {
      const state = get();
      set(selectionFor(Object.values(state.clips).filter((c) => c.folderId === state.activeFolderId).map((c) => c.id)));
    },

    clearClipSelection: () => set({ selectedClipIds: [], selectedClipId: null }),

    setSelectedCueIds: (ids) => {
      const list = [...ids];
      set((s) => ({
        selectedCueIds: list,
        selectedCueId: list.length === 1 ? list[0] : list.length > 1 ? s.selectedCueId : null,
      }));
    },

    clearCueSelection: () => set({ selectedCueIds: [] }),

    setSelectedMusicIds: (ids) => set({ selectedMusicIds: [...ids] }),
    clearMusicSelection: () => set({ selectedMusicIds: [] }),

    setSelectedKeyframe: (clipId, index) =>
      set({ selectedKeyframe: clipId && typeof index === 'number' ? { clipId, index } : null }),

    setSelectedKeyframes: (clipId, indexes) =>
      set({
        selectedKeyframeIdx: { clipId, idx: [...indexes] },
        selectedKeyframe: indexes.length > 0 ? { clipId, index: indexes[indexes.length - 1] } : null,
      }),

    toggleKeyframeSelected: (clipId, index, additive) => {
      const current = get().selectedKeyframeIdx;
      let idx: number[];
      if (additive) {
        const base = current && current.clipId === clipId ? current.idx : [];
        idx = base.includes(index) ? base.filter((i) => i !== index) : [...base, index];
      } else idx = [index];
      set({ selectedKeyframeIdx: { clipId, idx }, selectedKeyframe: { clipId, index } });
    },
  };
}
