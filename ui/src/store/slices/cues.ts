// Cues: adding, changing and deleting cues, their mode and the curves of their clips, and the
// selected cues' clipboard, order, colour and output.

import { makeCue, type CueOptions } from '../../model/constructors';
import { longId } from '../../model/ids';
import { copyMap, hasKey, mapWith } from '../../model/maps';
import { say } from '../../model/texts';
import type { Clip, ClipMap, Cue, CueId, CueMap, CueMode, Folder } from '../../model/types';
import {
  activeFolderOf,
  cueOf,
  finite,
  moveSelectedBy,
  repairedSelection,
  startingKeyframes,
  withoutCues,
} from '../shared';
import type { GetState, SetState, Store } from '../types';

export interface CueActions {
  addCue(options?: CueOptions): CueId;
  updateCue(id: CueId, patch: Partial<Cue>): void;
  setCueMode(id: CueId, mode: CueMode): void;
  deleteCue(id: CueId): void;
  copySelectedCues(cut?: boolean): void;
  pasteCuesToActiveFolder(): void;
  deleteSelectedCues(): void;
  moveSelectedCues(direction: number): void;
  setSelectedCuesColor(color: string): void;
  setSelectedCuesOscOut(outId: string): void;
}

export function createCueActions(set: SetState, get: GetState): CueActions {
  const step = (): void => get().pushHistory();

  return {
    addCue: (options = {}) => {
      step();
      const state = get();
      const cue = makeCue(options);
      const active = activeFolderOf(state) ?? state.folders[0];
      set({
        cues: mapWith(state.cues, cue.id, cue),
        folders: state.folders.map((f) => (f.id === active.id ? { ...f, children: [...f.children, cue.id] } : f)),
        activeFolderId: active.id,
      });
      return cue.id;
    },

    updateCue: (id, patch) => {
      const state = get();
      const old = cueOf(state, id);
      if (!old) return;
      get()._beginEdit();
      const next: Cue = { ...old, ...patch, id };
      if (!Array.isArray(next.args)) next.args = [];
      if (patch.oscAddress !== undefined && patch.oscAddress !== old.oscAddress && !('more' in patch)) delete next.more;
      if ('more' in next && !(Array.isArray(next.more) && next.more.length > 0)) delete next.more;
      next.durationFrames = Math.max(1, Math.round(finite(next.durationFrames, 90)));
      next.triggerFrame = Math.max(0, Math.round(finite(next.triggerFrame, 0)));
      const mode = patch.mode ?? old.mode ?? 'trigger';
      const curve = startingKeyframes(next.oscAddress, mode);
      let clips = state.clips;
      if (curve) {
        const updates = Object.values(state.clips).filter(
          (clip) => clip.cueId === id && !(Array.isArray(clip.keyframes) && clip.keyframes.length > 0),
        );
        if (updates.length > 0) {
          clips = copyMap(state.clips);
          for (const clip of updates) clips[clip.id] = { ...clip, keyframes: curve.map((p) => ({ ...p })) };
        }
      }
      set({ cues: mapWith(state.cues, id, next), clips, dirty: true });
    },

    setCueMode: (id, mode) => {
      const old = cueOf(get(), id);
      if (!old) return;
      step();
      const state = get();
      let next: Cue;
      let keyframesFor: (clip: Clip) => Clip;
      if (mode === 'float') {
        const first = old.args[0];
        const v = first && first.type === 'float' && typeof first.value === 'number' ? first.value : 1;
        next = { ...old, mode: 'float', oscAddress: '', args: [{ type: 'float', value: v }] };
        keyframesFor = (clip) =>
          Array.isArray(clip.keyframes) && clip.keyframes.length > 0
            ? clip
            : { ...clip, keyframes: [{ t: 0, v }, { t: 1, v }] };
      } else {
        next =
          old.mode !== 'float' && old.oscAddress
            ? { ...old, mode }
            : { ...old, mode, oscAddress: '', args: [{ type: 'int', value: 1 }] };
        keyframesFor = (clip) => ({ ...clip, keyframes: [] });
      }
      const clips = copyMap(state.clips);
      for (const clip of Object.values(state.clips)) if (clip.cueId === id) clips[clip.id] = keyframesFor(clip);
      set({ cues: mapWith(state.cues, id, next), clips, dirty: true });
    },

    deleteCue: (id) => {
      if (!cueOf(get(), id)) return;
      step();
      const state = get();
      const next = withoutCues(state, [id]);
      set({ ...next, ...repairedSelection(state, { ...next, musicLibrary: state.musicLibrary }), dirty: true });
    },

    copySelectedCues: (cut = false) => {
      const state = get();
      const ids = state.selectedCueIds.length > 0 ? state.selectedCueIds : state.selectedCueId ? [state.selectedCueId] : [];
      const cues = ids.map((id) => cueOf(state, id)).filter((c): c is Cue => !!c);
      if (cues.length === 0) return;
      set({
        cuesClipboard: cues.map((cue) => ({ ...cue })),
        ...(cut ? { cutMode: { kind: 'cues' as const, ids: cues.map((c) => c.id) } } : {}),
      });
      get()._pushOscLog('·', say(cut ? 'store.cutCues' : 'store.copiedCues', { n: cues.length }));
    },

    pasteCuesToActiveFolder: () => {
      const clipboard = get().cuesClipboard;
      if (!clipboard || clipboard.length === 0) return;
      step();
      let state = get();
      let base: { cues: CueMap; clips: ClipMap; folders: Folder[] } = state;
      let cleared: Partial<Store> = {};
      if (state.cutMode?.kind === 'cues') {
        base = withoutCues(state, state.cutMode.ids);
        cleared = { cutMode: null, cuesClipboard: null };
      }
      const cues = copyMap(base.cues);
      const newIds: string[] = [];
      for (const cue of clipboard) {
        const copy: Cue = { ...cue, id: longId() };
        cues[copy.id] = copy;
        newIds.push(copy.id);
      }
      const activeId = state.activeFolderId;
      const folders = base.folders.map((f) => (f.id === activeId ? { ...f, children: [...f.children, ...newIds] } : f));
      set({
        cues,
        clips: base.clips,
        folders,
        ...cleared,
        selectedCueIds: newIds,
        selectedCueId: newIds.length === 1 ? newIds[0] : state.selectedCueId,
        dirty: true,
      });
      state = get();
      set(repairedSelection(state, state));
      get()._pushOscLog('·', say('store.pastedCues', { n: clipboard.length }));
    },

    deleteSelectedCues: () => {
      const state = get();
      const ids = (state.selectedCueIds.length > 0 ? state.selectedCueIds : state.selectedCueId ? [state.selectedCueId] : []).filter(
        (id) => hasKey(state.cues, id),
      );
      if (ids.length === 0) return;
      step();
      const now = get();
      const next = withoutCues(now, ids);
      set({
        ...next,
        ...repairedSelection(now, { ...next, musicLibrary: now.musicLibrary }),
        selectedCueIds: [],
        selectedCueId: null,
        dirty: true,
      });
    },

    moveSelectedCues: (direction) => {
      const state = get();
      const folder = activeFolderOf(state);
      if (!folder) return;
      const selected = new Set(state.selectedCueIds.length > 0 ? state.selectedCueIds : state.selectedCueId ? [state.selectedCueId] : []);
      const children = moveSelectedBy(folder.children, (id) => selected.has(id), direction);
      if (children.every((id, i) => id === folder.children[i])) return;
      step();
      set((s) => ({ folders: s.folders.map((f) => (f.id === folder.id ? { ...f, children } : f)), dirty: true }));
    },

    setSelectedCuesColor: (color) => {
      const state = get();
      const clipIds = state.selectedClipIds.filter((id) => hasKey(state.clips, id));
      const cueIds = new Set(clipIds.map((id) => state.clips[id].cueId).filter((c): c is string => !!c && hasKey(state.cues, c)));
      if (clipIds.length === 0) return;
      get()._beginEdit();
      const clips = copyMap(state.clips);
      for (const id of clipIds) clips[id] = { ...clips[id], color };
      const cues = copyMap(state.cues);
      for (const id of cueIds) cues[id] = { ...cues[id], color };
      set({ clips, cues, dirty: true });
      get()._pushOscLog('·', say('store.recoloredCues', { n: cueIds.size }));
    },

    setSelectedCuesOscOut: (outId) => {
      const state = get();
      const cueIds = new Set(
        state.selectedClipIds
          .filter((id) => hasKey(state.clips, id))
          .map((id) => state.clips[id].cueId)
          .filter((c): c is string => !!c && hasKey(state.cues, c)),
      );
      if (cueIds.size === 0) return;
      step();
      const cues = copyMap(get().cues);
      for (const id of cueIds) cues[id] = { ...cues[id], oscOutId: outId };
      set({ cues, dirty: true });
      get()._pushOscLog('·', say('store.reroutedCues', { n: cueIds.size }));
    },
  };
}
