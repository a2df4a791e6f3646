// Folders and their tracks: adding, ordering, duplicating and deleting folders, the order of a
// folder's cues, each folder's offset and parked playhead, and the active folder's tracks.

import { defaultTracks, makeFolder, makeTrack } from '../../model/constructors';
import { folderExtent, folderPlayhead } from '../../model/helpers';
import { longId, shortId } from '../../model/ids';
import { dropOrphanRecCues } from '../../model/live';
import { copyMap, emptyMap, entryOf, hasKey, mapWith } from '../../model/maps';
import { say } from '../../model/texts';
import { tellBackend } from '../../model/backend';
import type { Clip, ClipMap, Cue, CueId, CueMap, Folder, FolderId, StoreData, Track, TrackKind } from '../../model/types';
import { storeHooks } from '../hooks';
import { activeFolderOf, finite, folderOf, repairedSelection, withFolderOffset } from '../shared';
import type { GetState, SetState, Store } from '../types';

export interface FolderActions {
  addFolder(name?: string): FolderId;
  setActiveFolder(id: FolderId): void;
  setFolderOffset(id: FolderId, frames: number): void;
  renameFolder(id: FolderId, name: string): void;
  moveFolder(id: FolderId, beforeId?: FolderId | null): void;
  moveCueInFolder(folderId: FolderId, cueId: CueId, beforeCueId?: CueId | null): void;
  setFolderColor(id: FolderId, color: string): void;
  toggleFolderCollapse(id: FolderId): void;
  duplicateFolder(id: FolderId): FolderId | null;
  deleteFolder(id: FolderId): void;
  parkFolder(id: FolderId, frame: number): void;
  setFolderPlayhead(id: FolderId, frame: number): void;

  addTrack(kind: TrackKind): void;
  renameTrack(id: string, name: string): void;
  toggleTrackLock(id: string): void;
  removeTrack(id: string): void;
}

export function createFolderActions(set: SetState, get: GetState): FolderActions {
  const step = (): void => get().pushHistory();

  const withActiveFolderTracks = (state: StoreData, folder: Folder, tracks: Track[]): Partial<Store> => ({
    folders: state.folders.map((f) => (f.id === folder.id ? { ...f, tracks } : f)),
    tracks,
  });

  return {
    addFolder: (name) => {
      step();
      const folder = makeFolder(name && String(name).trim() ? String(name) : say('store.newFolderName'));
      set((s) => ({ folders: [...s.folders, folder] }));
      // Opened as a click on its row opens it: the folder left keeps its playhead, and the new
      // one starts at its frame 0 instead of at the frame the other folder stood on.
      get().setActiveFolder(folder.id);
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
      // The tracks mirror stays: it follows track edits and loads, and a save compares it, so
      // replacing it here would make a mere switch of folders look like an edit.
      set({
        activeFolderId: id,
        folderPlayheads,
        currentFrame: frame,
        offsetFrames: folder.offsetFrames,
        transportMode: 'stopped',
        playingFolderId: null,
        ...cleared,
      });
      void (async () => {
        await tellBackend((to) => to.tcSetOffset(folder.offsetFrames));
        await tellBackend((to) => to.tcStop());
        await tellBackend((to) => to.tcSeek(frame, { scrub: false }));
        get().resetFired();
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
      set({ ...withFolderOffset(get(), id, offset), ...(isActive ? { offsetFrames: offset } : {}) });
      if (isActive) void tellBackend((to) => to.tcSetOffset(offset));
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
      // Called on every pointer move of a grip drag: the moves of one drag are one undo step.
      get()._beginEdit();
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
          void tellBackend((to) => to.tcStop());
        }
        get().resetFired();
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
        await tellBackend((to) => to.tcSetOffset(folder.offsetFrames));
        await tellBackend((to) => to.tcStop());
        await tellBackend((to) => to.tcSeek(at, { scrub: false }));
        get().resetFired();
      })();
    },

    setFolderPlayhead: (id, frame) => {
      const at = Math.max(0, Math.round(finite(frame, 0)));
      const state = get();
      if (hasKey(state.folderPlayheads, id) && state.folderPlayheads[id] === at) return;
      set({ folderPlayheads: mapWith(state.folderPlayheads, id, at) });
    },

    // --- tracks of the active folder ---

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
  };
}
