// Store actions on history, folders, cues, tracks, OSC endpoints and settings.

import { defaultTracks, makeCue, makeFolder, makeTrack } from '../model/constructors';
import { folderExtent, folderPlayhead } from '../model/helpers';
import { longId, shortId } from '../model/ids';
import { dropOrphanRecCues } from '../model/live';
import { copyMap, emptyMap, entryOf, hasKey, mapWith } from '../model/maps';
import { say } from '../model/texts';
import { tellBackend } from '../model/backend';
import type { Clip, ClipMap, Cue, CueMap, Folder, OscLogEntry, Snapshot, StoreData, Track } from '../model/types';
import { bridge } from '../bridge';
import { appendCapped, COALESCE_MS, historyModule, prependCapped } from './history';
import { storeHooks } from './hooks';
import {
  activeFolderOf,
  cueOf,
  finite,
  folderOf,
  repairedSelection,
  roundFps,
  snapshotOf,
  startingKeyframes,
  withoutCues,
} from './shared';
import type { CoreActions, GetState, SetState, Store } from './types';

const OSC_LOG_LIMIT = 80;
const OSC_LOG_FLUSH_MS = 350;

function clamp(value: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, value));
}

function validPort(port: unknown): boolean {
  const n = Number(port);
  return Number.isInteger(n) && n >= 1 && n <= 65535;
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

export function createCoreActions(set: SetState, get: GetState): CoreActions {
  // The log buffer between flushes.
  let logBuffer: OscLogEntry[] = [];
  let logTimer: ReturnType<typeof setTimeout> | null = null;

  const stopEditTimer = (): void => {
    if (historyModule.timer !== null) historyModule.clock.clearTimeout(historyModule.timer);
    historyModule.timer = null;
  };

  const step = (): void => get().pushHistory();

  const withActiveFolderTracks = (state: StoreData, folder: Folder, tracks: Track[]): Partial<Store> => ({
    folders: state.folders.map((f) => (f.id === folder.id ? { ...f, tracks } : f)),
    tracks,
  });

  const restore = (snap: Snapshot): void => {
    const state = get();
    const folders = snap.folders;
    const activeFolderId = folders.some((f) => f.id === snap.activeFolderId) ? snap.activeFolderId : folders[0].id;
    const active = folders.find((f) => f.id === activeFolderId);
    const fpsChanged = snap.fps !== state.fps;
    set({
      folders,
      cues: snap.cues,
      clips: snap.clips,
      musicLibrary: snap.musicLibrary,
      fps: snap.fps,
      activeFolderId,
      tracks: active?.tracks ?? state.tracks,
      ...(fpsChanged ? { ltc: { ...state.ltc, frames: snap.fps } } : {}),
      ...repairedSelection(state, snap),
    });
    if (fpsChanged) void tellBackend('tc_set_fps', { fps: roundFps(snap.fps) });
  };

  const applyOffset = (folderId: string, offset: number): Partial<Store> => {
    const state = get();
    return {
      folders: state.folders.map((f) => (f.id === folderId ? { ...f, offsetFrames: offset } : f)),
    };
  };

  return {
    _snapshot: () => snapshotOf(get()),

    pushHistory: () => {
      get()._flushEdit();
      const state = get();
      set({ _history: appendCapped(state._history, snapshotOf(state)), _future: [] });
    },

    _beginEdit: () => {
      if (historyModule.quietEdits) return;
      if (!historyModule.pendingSnapshot) historyModule.pendingSnapshot = snapshotOf(get());
      stopEditTimer();
      historyModule.timer = historyModule.clock.setTimeout(() => get()._flushEdit(), COALESCE_MS);
    },

    _flushEdit: () => {
      stopEditTimer();
      const pending = historyModule.pendingSnapshot;
      historyModule.pendingSnapshot = null;
      if (!pending) return;
      const state = get();
      const changed =
        pending.clips !== state.clips ||
        pending.cues !== state.cues ||
        pending.folders !== state.folders ||
        pending.musicLibrary !== state.musicLibrary ||
        pending.fps !== state.fps;
      if (changed) set({ _history: appendCapped(state._history, pending), _future: [] });
    },

    commitClip: () => get()._flushEdit(),

    undo: () => {
      get()._flushEdit();
      const state = get();
      if (state._history.length === 0) return;
      const previous = state._history[state._history.length - 1];
      const current = snapshotOf(state);
      restore(previous);
      set((s) => ({ _history: s._history.slice(0, -1), _future: prependCapped(s._future, current) }));
    },

    redo: () => {
      get()._flushEdit();
      const state = get();
      if (state._future.length === 0) return;
      const next = state._future[0];
      const current = snapshotOf(state);
      restore(next);
      set((s) => ({ _future: s._future.slice(1), _history: appendCapped(s._history, current) }));
    },

    // --- folders ---

    addFolder: (name) => {
      step();
      const folder = makeFolder(name && String(name).trim() ? String(name) : say('store.newFolderName'));
      set((s) => ({ folders: [...s.folders, folder], activeFolderId: folder.id }));
      return folder.id;
    },

    setActiveFolder: (id) => {
      const state = get();
      const folder = folderOf(state, id);
      if (!folder || id === state.activeFolderId) return;
      const cleared = {
        selectedClipId: null,
        selectedClipIds: [],
        selectedKeyframe: null,
        selectedKeyframeIdx: null,
      };
      if (state.running || state.ltc.reading) {
        let folderPlayheads = state.folderPlayheads;
        if (id !== state.playingFolderId && hasKey(state.folderPlayheads, id)) {
          const { end } = folderExtent(state, id);
          if (end > 0 && state.folderPlayheads[id] >= end) folderPlayheads = mapWith(state.folderPlayheads, id, 0);
        }
        set({ activeFolderId: id, folderPlayheads, ...cleared });
        return;
      }
      const folderPlayheads = copyMap(state.folderPlayheads);
      folderPlayheads[state.activeFolderId] = folderPlayhead(state, state.activeFolderId);
      let frame = hasKey(folderPlayheads, id) ? folderPlayheads[id] : 0;
      const { end } = folderExtent(state, id);
      if (end > 0 && frame >= end) frame = 0;
      set({
        activeFolderId: id,
        folderPlayheads,
        currentFrame: frame,
        offsetFrames: folder.offsetFrames,
        tracks: folder.tracks,
        transportMode: 'stopped',
        playingFolderId: null,
        ...cleared,
      });
      void (async () => {
        await tellBackend('tc_set_offset', { frames: folder.offsetFrames });
        await tellBackend('tc_stop');
        await tellBackend('tc_seek', { frame, scrub: false });
        storeHooks.resetFired();
      })();
    },

    setFolderOffset: (id, frames) => {
      const state = get();
      const folder = folderOf(state, id);
      if (!folder) return;
      const offset = Math.max(0, Math.round(finite(frames, 0)));
      if (offset === folder.offsetFrames) return;
      get()._beginEdit();
      const isActive = id === state.activeFolderId;
      set({ ...applyOffset(id, offset), ...(isActive ? { offsetFrames: offset } : {}) });
      if (isActive) void tellBackend('tc_set_offset', { frames: offset });
    },

    renameFolder: (id, name) => {
      const folder = folderOf(get(), id);
      const trimmed = String(name ?? '').trim();
      if (!folder || !trimmed || trimmed === folder.name) return;
      step();
      set((s) => ({ folders: s.folders.map((f) => (f.id === id ? { ...f, name: trimmed } : f)), dirty: true }));
    },

    moveFolder: (id, beforeId) => {
      const state = get();
      const folder = folderOf(state, id);
      if (!folder || id === beforeId) return;
      step();
      const rest = get().folders.filter((f) => f.id !== id);
      const at = rest.findIndex((f) => f.id === beforeId);
      const folders = at < 0 ? [...rest, folder] : [...rest.slice(0, at), folder, ...rest.slice(at)];
      set({ folders, dirty: true });
    },

    moveCueInFolder: (folderId, cueId, beforeCueId) => {
      const folder = folderOf(get(), folderId);
      if (!folder || cueId === beforeCueId || !folder.children.includes(cueId)) return;
      step();
      const rest = folder.children.filter((c) => c !== cueId);
      const at = beforeCueId ? rest.indexOf(beforeCueId) : -1;
      const children = at < 0 ? [...rest, cueId] : [...rest.slice(0, at), cueId, ...rest.slice(at)];
      set((s) => ({ folders: s.folders.map((f) => (f.id === folderId ? { ...f, children } : f)), dirty: true }));
    },

    setFolderColor: (id, color) => {
      if (!folderOf(get(), id)) return;
      step();
      set((s) => ({ folders: s.folders.map((f) => (f.id === id ? { ...f, color } : f)), dirty: true }));
    },

    toggleFolderCollapse: (id) => {
      if (!folderOf(get(), id)) return;
      set((s) => ({ folders: s.folders.map((f) => (f.id === id ? { ...f, collapsed: !f.collapsed } : f)) }));
    },

    duplicateFolder: (id) => {
      const source = folderOf(get(), id);
      if (!source) return null;
      step();
      const state = get();
      const cueMap = new Map<string, string>();
      const cues = copyMap(state.cues);
      const children: string[] = [];
      for (const cueId of source.children) {
        const cue = entryOf(state.cues, cueId);
        if (!cue) continue;
        const copy: Cue = { ...cue, id: longId() };
        cues[copy.id] = copy;
        cueMap.set(cueId, copy.id);
        children.push(copy.id);
      }
      const trackMap = new Map<string, string>();
      const tracks = source.tracks.map((track) => {
        const copy = { ...track, id: shortId() };
        trackMap.set(track.id, copy.id);
        return copy;
      });
      const folderId = longId();
      const clips = copyMap(state.clips);
      for (const clip of Object.values(state.clips)) {
        if (clip.folderId !== id) continue;
        const mappedCue = clip.cueId ? cueMap.get(clip.cueId) : undefined;
        if (!clip.isMusic && !mappedCue) continue;
        const copy: Clip = {
          ...clip,
          id: longId(),
          folderId,
          track: trackMap.get(clip.track) ?? tracks[0]?.id ?? clip.track,
          cueId: clip.isMusic ? null : (mappedCue ?? null),
        };
        clips[copy.id] = copy;
      }
      const name = say('store.copyName', { name: source.name });
      const folder: Folder = { ...source, id: folderId, name, children, tracks, collapsed: false };
      const at = state.folders.findIndex((f) => f.id === id);
      const folders = [...state.folders.slice(0, at + 1), folder, ...state.folders.slice(at + 1)];
      set({ folders, cues, clips, dirty: true });
      get()._pushOscLog('·', say('store.duplicatedFolder', { name: source.name }));
      return folderId;
    },

    deleteFolder: (id) => {
      const state = get();
      const folder = folderOf(state, id);
      if (!folder || state.folders.length <= 1) return;
      if (state.playingFolderId === id) {
        if (state.ltc.reading) {
          try {
            storeHooks.setLtcActive(false);
          } catch {
            // reading stops with the next LTC switch
          }
        }
        if (state.running) {
          set({ running: false, transportMode: 'stopped' });
          void tellBackend('tc_stop');
        }
        storeHooks.resetFired();
        set({ playingFolderId: null });
      }
      step();
      const now = get();
      const clips: ClipMap = emptyMap();
      for (const [clipId, clip] of Object.entries(now.clips)) if (clip.folderId !== id) clips[clipId] = clip;
      const remaining = now.folders.filter((f) => f.id !== id);
      const moved = new Map<string, string[]>();
      const gone: string[] = [];
      for (const cueId of folder.children) {
        const user = Object.values(clips).find((clip) => clip.cueId === cueId);
        if (user) {
          const list = moved.get(user.folderId) ?? [];
          if (!list.includes(cueId)) list.push(cueId);
          moved.set(user.folderId, list);
        } else gone.push(cueId);
      }
      const cues: CueMap = emptyMap();
      for (const [cueId, cue] of Object.entries(now.cues)) if (!gone.includes(cueId)) cues[cueId] = cue;
      const folders = remaining.map((f) => {
        const extra = (moved.get(f.id) ?? []).filter((c) => !f.children.includes(c));
        return extra.length > 0 ? { ...f, children: [...f.children, ...extra] } : f;
      });
      const activeFolderId = now.activeFolderId === id ? folders[0].id : now.activeFolderId;
      const active = folders.find((f) => f.id === activeFolderId)!;
      const folderPlayheads = copyMap(now.folderPlayheads);
      delete folderPlayheads[id];
      set({
        folders,
        clips,
        cues,
        activeFolderId,
        folderPlayheads,
        ...(activeFolderId !== now.activeFolderId ? { tracks: active.tracks, offsetFrames: active.offsetFrames } : {}),
        ...repairedSelection(now, { clips, cues, musicLibrary: now.musicLibrary }),
        dirty: true,
      });
    },

    parkFolder: (id, frame) => {
      const state = get();
      const folder = folderOf(state, id);
      if (!folder || state.running || state.ltc.reading) return;
      const folderPlayheads = copyMap(state.folderPlayheads);
      if (state.playingFolderId && state.playingFolderId !== id) {
        folderPlayheads[state.playingFolderId] = state.currentFrame;
      }
      const at = Math.max(0, Math.round(finite(frame, 0)));
      folderPlayheads[id] = at;
      set({
        folderPlayheads,
        currentFrame: at,
        offsetFrames: folder.offsetFrames,
        transportMode: 'stopped',
        playingFolderId: null,
      });
      void (async () => {
        await tellBackend('tc_set_offset', { frames: folder.offsetFrames });
        await tellBackend('tc_stop');
        await tellBackend('tc_seek', { frame: at, scrub: false });
        storeHooks.resetFired();
      })();
    },

    setFolderPlayhead: (id, frame) => {
      const at = Math.max(0, Math.round(finite(frame, 0)));
      const state = get();
      if (hasKey(state.folderPlayheads, id) && state.folderPlayheads[id] === at) return;
      set({ folderPlayheads: mapWith(state.folderPlayheads, id, at) });
    },

    // --- cues ---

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

    setSelectedCueIds: (ids) => {
      const list = [...ids];
      set((s) => ({
        selectedCueIds: list,
        selectedCueId: list.length === 1 ? list[0] : list.length > 1 ? s.selectedCueId : null,
      }));
    },

    clearCueSelection: () => set({ selectedCueIds: [] }),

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

    // --- tracks ---

    addTrack: (kind) => {
      step();
      const state = get();
      const folder = activeFolderOf(state);
      const list = folder?.tracks ?? (state.tracks.length > 0 ? state.tracks : defaultTracks());
      const prefix = kind === 'audio' ? 'A' : kind === 'rec' ? 'R' : 'V';
      const sameKind = list.filter((t) => (kind === 'audio' || kind === 'rec' ? t.kind === kind : t.kind !== 'audio' && t.kind !== 'rec'));
      let n = sameKind.length + 1;
      while (list.some((t) => t.name === `${prefix}${n}`)) n += 1;
      const track = makeTrack(`${prefix}${n}`, kind === 'audio' || kind === 'rec' ? kind : 'video');
      const tracks = track.kind === 'video' ? [track, ...list] : [...list, track];
      if (folder) set(withActiveFolderTracks(state, folder, tracks));
      else set({ tracks });
    },

    renameTrack: (id, name) => {
      const state = get();
      const folder = activeFolderOf(state);
      const track = folder?.tracks.find((t) => t.id === id);
      const trimmed = String(name ?? '').trim();
      if (!folder || !track || !trimmed || trimmed === track.name) return;
      get()._beginEdit();
      set(withActiveFolderTracks(state, folder, folder.tracks.map((t) => (t.id === id ? { ...t, name: trimmed } : t))));
    },

    toggleTrackLock: (id) => {
      const state = get();
      const folder = activeFolderOf(state);
      if (!folder || !folder.tracks.some((t) => t.id === id)) return;
      get()._beginEdit();
      set(withActiveFolderTracks(state, folder, folder.tracks.map((t) => (t.id === id ? { ...t, locked: !t.locked } : t))));
      get()._flushEdit();
    },

    removeTrack: (id) => {
      const state = get();
      const folder = activeFolderOf(state);
      if (!folder || folder.tracks.length <= 1 || !folder.tracks.some((t) => t.id === id)) return;
      step();
      const now = get();
      const clips: ClipMap = emptyMap();
      const cueIds: string[] = [];
      for (const [clipId, clip] of Object.entries(now.clips)) {
        if (clip.folderId === folder.id && clip.track === id) {
          if (clip.cueId) cueIds.push(clip.cueId);
        } else clips[clipId] = clip;
      }
      const copy = { cues: now.cues, clips, folders: now.folders };
      dropOrphanRecCues(copy, cueIds);
      const tracks = folder.tracks.filter((t) => t.id !== id);
      const folders = copy.folders.map((f) => (f.id === folder.id ? { ...f, tracks } : f));
      set({
        clips,
        cues: copy.cues,
        folders,
        tracks,
        ...repairedSelection(now, { clips, cues: copy.cues, musicLibrary: now.musicLibrary }),
      });
    },

    // --- OSC endpoints ---

    addResolume: () => {
      const state = get();
      const n = state.resolumeInstances.length + 1;
      const out = { id: shortId(), name: `OSC Out ${n}`, host: '', port: 7000, connected: false };
      const resolumeInstances = [...state.resolumeInstances, out];
      const oscOutputs =
        state.oscOutputs.length < resolumeInstances.length
          ? [...state.oscOutputs, { id: out.id, name: out.name, host: '', port: 7000 }]
          : state.oscOutputs;
      set({ resolumeInstances, oscOutputs });
    },

    updateResolume: (id, patch) => {
      const state = get();
      const at = state.resolumeInstances.findIndex((o) => o.id === id);
      if (at < 0) return;
      const resolumeInstances = state.resolumeInstances.map((o) => (o.id === id ? { ...o, ...patch, id } : o));
      let oscOutputs = state.oscOutputs;
      if (('host' in patch || 'port' in patch) && at < oscOutputs.length) {
        const paired = { ...oscOutputs[at] };
        if ('host' in patch) paired.host = String(patch.host ?? '');
        if ('port' in patch) paired.port = Number(patch.port);
        oscOutputs = oscOutputs.map((row, i) => (i === at ? paired : row));
      }
      set({ resolumeInstances, oscOutputs });
    },

    removeResolume: (id) => {
      const state = get();
      const at = state.resolumeInstances.findIndex((o) => o.id === id);
      if (at < 0 || state.resolumeInstances.length <= 1) return;
      const routed = Object.values(state.cues).filter((cue) => cue.oscOutId === id);
      if (routed.length > 0) step();
      const now = get();
      let cues = now.cues;
      if (routed.length > 0) {
        cues = copyMap(now.cues);
        for (const cue of routed) cues[cue.id] = { ...cue, oscOutId: 'all' };
      }
      set({
        resolumeInstances: now.resolumeInstances.filter((o) => o.id !== id),
        oscOutputs: now.oscOutputs.filter((_, i) => i !== at),
        cues,
      });
      if (routed.length > 0) get()._pushOscLog('!', say('store.cuesRerouted', { n: routed.length }));
    },

    setResolumeConnected: (id, on) => {
      set((s) => ({
        resolumeInstances: s.resolumeInstances.map((o) => (o.id === id ? { ...o, connected: on, connecting: false } : o)),
      }));
    },

    connectResolume: (id) => {
      const out = get().resolumeInstances.find((o) => o.id === id);
      if (!out) return;
      const host = String(out.host ?? '').trim();
      if (out.connected) {
        get().setResolumeConnected(id, false);
        get()._pushOscLog('·', say('store.resolumeDisconnected', { host, port: out.port }));
        return;
      }
      if (!host || !validPort(out.port)) {
        get()._pushOscLog('!', say('store.invalidHostPortLog', { host, port: out.port }));
        try {
          storeHooks.showError(say('store.connectFailedTitle'), say('store.connectFailedMessage', { host, port: out.port }));
        } catch {
          // the log line stays
        }
        return;
      }
      get().setResolumeConnected(id, true);
      get()._pushOscLog('✓', say('store.resolumeConnected', { host, port: out.port }));
    },

    addOscInput: () => {
      const state = get();
      const n = state.oscInputs.length;
      set({ oscInputs: [...state.oscInputs, { id: shortId(), name: `OSC In ${n + 1}`, host: '0.0.0.0', port: 7001 + n }] });
    },

    updateOscInput: (id, patch) => {
      set((s) => ({ oscInputs: s.oscInputs.map((row) => (row.id === id ? { ...row, ...patch, id } : row)) }));
    },

    removeOscInput: (id) => {
      const state = get();
      if (state.oscInputs.length <= 1 || !state.oscInputs.some((row) => row.id === id)) return;
      set({ oscInputs: state.oscInputs.filter((row) => row.id !== id) });
    },

    // --- settings ---

    setFps: async (fps) => {
      if (typeof fps !== 'number' || !Number.isFinite(fps) || fps <= 0) return;
      const state = get();
      if (fps === state.fps && fps === state.ltc.frames) return;
      const oldRate = roundFps(state.fps);
      const newRate = roundFps(fps);
      const rescale = oldRate !== newRate;
      if (rescale) step();
      const now = get();
      const patch: Partial<Store> = { fps, ltc: { ...now.ltc, frames: fps } };
      if (rescale) {
        const keepTc = (f: number): number => {
          const seconds = Math.floor(f / oldRate);
          const frame = f % oldRate;
          return seconds * newRate + Math.min(newRate - 1, Math.round((frame * newRate) / oldRate));
        };
        const scale = (f: number, least = 0): number => Math.max(least, Math.round((f * newRate) / oldRate));
        patch.offsetFrames = keepTc(now.offsetFrames);
        patch.folders = now.folders.map((f) => ({ ...f, offsetFrames: keepTc(f.offsetFrames) }));
        const active = patch.folders.find((f) => f.id === now.activeFolderId);
        if (active) patch.tracks = active.tracks;
        const clips: ClipMap = emptyMap();
        for (const [id, clip] of Object.entries(now.clips)) {
          clips[id] = { ...clip, startFrame: scale(clip.startFrame), durationFrames: scale(clip.durationFrames, 1) };
        }
        patch.clips = clips;
        const cues: CueMap = emptyMap();
        for (const [id, cue] of Object.entries(now.cues)) {
          cues[id] = { ...cue, triggerFrame: scale(cue.triggerFrame), durationFrames: scale(cue.durationFrames, 1) };
        }
        patch.cues = cues;
        patch.currentFrame = scale(now.currentFrame);
        const playheads = emptyMap<number>();
        for (const [id, frame] of Object.entries(now.folderPlayheads)) playheads[id] = scale(frame);
        patch.folderPlayheads = playheads;
      }
      set(patch);
      await tellBackend('tc_set_fps', { fps: newRate });
      if (rescale) {
        await tellBackend('tc_seek', { frame: get().currentFrame });
        await tellBackend('tc_set_offset', { frames: get().offsetFrames });
      }
    },

    setOffsetFrames: async (frames) => {
      const offset = Math.max(0, Math.round(finite(frames, 0)));
      const state = get();
      const folder = activeFolderOf(state);
      if (offset === state.offsetFrames && (!folder || folder.offsetFrames === offset)) return;
      get()._beginEdit();
      set({ offsetFrames: offset, ...(folder ? applyOffset(folder.id, offset) : {}) });
      get()._flushEdit();
      await tellBackend('tc_set_offset', { frames: offset });
    },

    updateLtc: (patch) => set((s) => ({ ltc: { ...s.ltc, ...patch } })),

    _setLtcInfo: (patch) => {
      const info = get().ltcInfo;
      const differs = (Object.keys(patch) as (keyof typeof patch)[]).some((key) => info[key] !== patch[key]);
      if (differs) set({ ltcInfo: { ...info, ...patch } });
    },

    _setLtcLocked: (on) => {
      const ltc = get().ltc;
      if (ltc.locked !== on) set({ ltc: { ...ltc, locked: on } });
    },

    setAutoTrigger: (on) => set({ autoTrigger: !!on }),
    toggleOscMonitor: () => set((s) => ({ showOscMonitor: !s.showOscMonitor })),
    setFocusedPanel: (name) => {
      if (get().focusedPanel !== name) set({ focusedPanel: name });
    },
    registerTransport: (transport) => set({ _transport: transport }),
    setMiniOpen: (open) => {
      if (get().miniOpen !== open) set({ miniOpen: open });
    },
    setZoom: (zoom) => set({ zoom: clamp(finite(zoom, 4), 0.05, 80) }),
    setCounterScale: (scale) => set({ counterScale: clamp(finite(scale, 1), 0.6, 3) }),
    setTrackHeight: (height) => set({ trackHeight: clamp(finite(height, 64), 36, 200) }),
    togglePanel: (name) => set((s) => ({ panels: { ...s.panels, [name]: !s.panels[name] } })),
    setPanel: (name, value) => set((s) => ({ panels: { ...s.panels, [name]: !!value } })),
    setWebRemoteRunning: (on, port) =>
      set({ webRemoteRunning: !!on, ...(validPort(port) ? { webRemotePort: Number(port) } : {}) }),

    toggleMini: async (open) => {
      try {
        const shown = await bridge.miniToggle(open);
        set({ miniOpen: shown });
        return shown;
      } catch {
        return get().miniOpen;
      }
    },

    _pushOscLog: (dir, msg) => {
      const state = get();
      if (!(state.showOscMonitor || state.oscLearnArmed || state.oscPickerOpen || dir === '!')) return;
      logBuffer.push({ id: shortId(), t: Date.now(), dir, msg });
      if (logBuffer.length > OSC_LOG_LIMIT) logBuffer = logBuffer.slice(-OSC_LOG_LIMIT);
      if (logTimer !== null) return;
      logTimer = setTimeout(() => {
        logTimer = null;
        const fresh = logBuffer.reverse();
        logBuffer = [];
        set((s) => ({ oscLog: [...fresh, ...s.oscLog].slice(0, OSC_LOG_LIMIT) }));
      }, OSC_LOG_FLUSH_MS);
    },
  };
}

