// Songs: the music library (adding, renaming, ordering, copying and removing songs with their
// clips), each song's timed note tree and the note lane's edit, and the mapping between a
// song's own time and the active folder's playhead.

import { cleanSongNotes } from '../../model/cleaners';
import { folderPlayhead } from '../../model/helpers';
import { longId, shortId } from '../../model/ids';
import { copyMap, emptyMap } from '../../model/maps';
import { say } from '../../model/texts';
import type { ClipMap, Song, SongId, SongNoteBlock, SongNoteItem, StoreData } from '../../model/types';
import { finite, moveSelectedBy, repairedSelection } from '../shared';
import type { GetState, SetState } from '../types';

export type SongInput = Partial<Song> & { [key: string]: unknown };
export type MusicPlacement = Partial<Song> & { musicId?: SongId; seconds?: number; color?: string; [key: string]: unknown };

export interface SongActions {
  addMusic(song: SongInput): SongId;
  removeMusic(id: SongId): void;
  updateMusic(id: SongId, patch: Partial<Song>): void;
  deleteSelectedMusic(): void;
  copySelectedMusic(cut?: boolean): void;
  pasteMusic(): void;
  moveSelectedMusic(direction: number): void;
  sortMusicLibrary(): void;
  openMusicNotes(id: SongId): void;
  closeMusicNotes(): void;
  setMusicNotes(id: SongId, notes: unknown): void;
  setNoteLaneEdit(value: StoreData['noteLaneEdit']): void;
  addMusicNoteAt(songId: SongId, seconds: number): string | null;
  addMusicNoteItem(songId: SongId, blockId: string): string | null;
  updateMusicNote(songId: SongId, blockId: string, itemId: string | null, patch: Partial<SongNoteBlock & SongNoteItem>): void;
  removeMusicNote(songId: SongId, blockId: string, itemId?: string | null): void;
  songTimeAtPlayhead(songId: SongId): number | null;
  seekToSongTime(songId: SongId, seconds: number): boolean;
}

/** Moves a block to its place by t: without t to the end, else before the first later block. */
function placeBlock(blocks: SongNoteBlock[], block: SongNoteBlock): SongNoteBlock[] {
  if (block.t === null) return [...blocks, block];
  const at = blocks.findIndex((b) => b.t !== null && b.t > (block.t as number));
  return at < 0 ? [...blocks, block] : [...blocks.slice(0, at), block, ...blocks.slice(at)];
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function createSongActions(set: SetState, get: GetState): SongActions {
  const step = (): void => get().pushHistory();
  const edit = (): void => get()._beginEdit();
  const log = (dir: string, msg: string): void => get()._pushOscLog(dir, msg);

  const updateSong = (id: string, change: (song: Song) => Song | null): void => {
    const state = get();
    const song = state.musicLibrary.find((s) => s.id === id);
    if (!song) return;
    const next = change(song);
    if (!next || next === song) return;
    edit();
    set({ musicLibrary: get().musicLibrary.map((s) => (s.id === id ? next : s)) });
  };

  const removeSongs = (ids: Set<string>): void => {
    const state = get();
    const musicLibrary = state.musicLibrary.filter((s) => !ids.has(s.id));
    const clips: ClipMap = emptyMap();
    for (const [id, clip] of Object.entries(state.clips)) {
      if (!(clip.isMusic && clip.musicId && ids.has(clip.musicId))) clips[id] = clip;
    }
    set({ musicLibrary, clips, ...repairedSelection(state, { clips, cues: state.cues, musicLibrary }) });
  };

  const selectedSongs = (): Song[] => {
    const state = get();
    const ids = new Set(state.selectedMusicIds);
    return state.musicLibrary.filter((s) => ids.has(s.id));
  };

  return {
    addMusic: (song) => {
      step();
      const entry: Song = {
        ...song,
        id: longId(),
        name: song.name === undefined || song.name === null || song.name === '' ? say('store.untitledTrack') : String(song.name),
        duration: Math.max(0, finite(song.duration, 0)),
        size: Math.max(0, finite(song.size, 0)),
        peaks: Array.isArray(song.peaks) ? song.peaks : [],
        dataUrl: (song.dataUrl as string | null | undefined) ?? null,
      };
      set({ musicLibrary: [...get().musicLibrary, entry] });
      return entry.id;
    },

    removeMusic: (id) => {
      if (!get().musicLibrary.some((s) => s.id === id)) return;
      step();
      removeSongs(new Set([id]));
    },

    updateMusic: (id, patch) => {
      const state = get();
      const song = state.musicLibrary.find((s) => s.id === id);
      if (!song) return;
      const changes: Partial<Song> = { ...patch };
      delete changes.id;
      if ('name' in changes) {
        const name = String(changes.name ?? '').trim();
        if (!name || name === song.name) delete changes.name;
        else changes.name = name;
      }
      if (Object.keys(changes).length === 0) return;
      edit();
      const next: Song = { ...song, ...changes };
      let clips = state.clips;
      if (changes.name !== undefined) {
        const named = Object.values(state.clips).filter((c) => c.isMusic && c.musicId === id);
        if (named.length > 0) {
          clips = copyMap(state.clips);
          for (const clip of named) clips[clip.id] = { ...clip, name: changes.name };
        }
      }
      set({ musicLibrary: state.musicLibrary.map((s) => (s.id === id ? next : s)), clips });
    },


    deleteSelectedMusic: () => {
      const ids = new Set(selectedSongs().map((s) => s.id));
      if (ids.size === 0) return;
      step();
      removeSongs(ids);
    },

    copySelectedMusic: (cut = false) => {
      const songs = selectedSongs();
      if (songs.length === 0) return;
      set({
        musicClipboard: songs.map((s) => ({ ...s })),
        ...(cut ? { cutMode: { kind: 'music' as const, ids: songs.map((s) => s.id) } } : {}),
      });
      log('·', say(cut ? 'store.cutTracks' : 'store.copiedTracks', { n: songs.length }));
    },

    pasteMusic: () => {
      const state = get();
      const board = state.musicClipboard;
      if (!board || board.length === 0) return;
      step();
      const now = get();
      if (now.cutMode?.kind === 'music') {
        const ids = new Set(now.cutMode.ids);
        const moving = now.musicLibrary.filter((s) => ids.has(s.id));
        const added = moving.length > 0 ? moving : board.map((s) => ({ ...s }));
        const musicLibrary = [...now.musicLibrary.filter((s) => !ids.has(s.id)), ...added];
        set({ musicLibrary, musicClipboard: null, cutMode: null, selectedMusicIds: added.map((s) => s.id) });
        return;
      }
      const copies = board.map((s) => ({ ...s, id: longId(), name: say('store.copyName', { name: s.name }) }));
      set({ musicLibrary: [...now.musicLibrary, ...copies], selectedMusicIds: copies.map((s) => s.id) });
    },

    moveSelectedMusic: (direction) => {
      const state = get();
      const ids = new Set(state.selectedMusicIds);
      const musicLibrary = moveSelectedBy(state.musicLibrary, (s) => ids.has(s.id), direction);
      if (musicLibrary.every((s, i) => s === state.musicLibrary[i])) return;
      step();
      set({ musicLibrary });
    },

    sortMusicLibrary: () => {
      const library = get().musicLibrary;
      if (library.length < 2) return;
      const sorted = [...library].sort((a, b) => collator.compare(String(a.name), String(b.name)));
      if (sorted.every((s, i) => s === library[i])) return;
      step();
      set({ musicLibrary: sorted });
    },

    openMusicNotes: (id) => set({ musicNotesFor: id }),
    closeMusicNotes: () => set({ musicNotesFor: null }),

    setMusicNotes: (id, notes) => get().updateMusic(id, { notes: cleanSongNotes(notes) }),

    setNoteLaneEdit: (value) => set({ noteLaneEdit: value ?? null }),

    addMusicNoteAt: (songId, seconds) => {
      if (!get().musicLibrary.some((s) => s.id === songId)) return null;
      const block: SongNoteBlock = {
        id: shortId(),
        text: '',
        t: Math.round(Math.max(0, finite(seconds, 0)) * 100) / 100,
        children: [],
      };
      updateSong(songId, (song) => ({ ...song, notes: placeBlock(song.notes ?? [], block) }));
      set({ noteLaneEdit: { musicId: songId, blockId: block.id } });
      return block.id;
    },

    addMusicNoteItem: (songId, blockId) => {
      const song = get().musicLibrary.find((s) => s.id === songId);
      if (!song || !(song.notes ?? []).some((b) => b.id === blockId)) return null;
      const item = { id: shortId(), text: '', t: null };
      updateSong(songId, (s) => ({
        ...s,
        notes: (s.notes ?? []).map((b) => (b.id === blockId ? { ...b, children: [...b.children, item] } : b)),
      }));
      set({ noteLaneEdit: { musicId: songId, blockId, itemId: item.id } });
      return item.id;
    },

    updateMusicNote: (songId, blockId, itemId, patch) => {
      updateSong(songId, (song) => {
        const blocks = song.notes ?? [];
        const block = blocks.find((b) => b.id === blockId);
        if (!block) return null;
        if (itemId) {
          if (!block.children.some((i) => i.id === itemId)) return null;
          const next = { ...block, children: block.children.map((i) => (i.id === itemId ? { ...i, ...patch, id: itemId } : i)) };
          return { ...song, notes: blocks.map((b) => (b === block ? next : b)) };
        }
        const next: SongNoteBlock = { ...block, ...patch, id: blockId, children: patch.children ?? block.children };
        const others = blocks.filter((b) => b !== block);
        if (next.t === block.t) return { ...song, notes: blocks.map((b) => (b === block ? next : b)) };
        return { ...song, notes: placeBlock(others, next) };
      });
    },

    removeMusicNote: (songId, blockId, itemId) => {
      updateSong(songId, (song) => {
        const blocks = song.notes ?? [];
        const block = blocks.find((b) => b.id === blockId);
        if (!block) return null;
        if (!itemId) return { ...song, notes: blocks.filter((b) => b !== block) };
        if (!block.children.some((i) => i.id === itemId)) return null;
        const next = { ...block, children: block.children.filter((i) => i.id !== itemId) };
        return { ...song, notes: blocks.map((b) => (b === block ? next : b)) };
      });
    },

    songTimeAtPlayhead: (songId) => {
      const state = get();
      const playhead = folderPlayhead(state, state.activeFolderId);
      const clip = Object.values(state.clips).find(
        (c) =>
          c.isMusic &&
          c.musicId === songId &&
          c.folderId === state.activeFolderId &&
          playhead >= c.startFrame &&
          playhead < c.startFrame + c.durationFrames,
      );
      if (!clip) return null;
      return (clip.audioOffset ?? 0) + (playhead - clip.startFrame) / (state.fps || 30);
    },

    seekToSongTime: (songId, seconds) => {
      const state = get();
      if (state.ltc.reading) return false;
      const fps = state.fps || 30;
      const clip = Object.values(state.clips)
        .filter((c) => c.isMusic && c.musicId === songId && c.folderId === state.activeFolderId)
        .sort((a, b) => a.startFrame - b.startFrame)
        .find((c) => {
          const offset = c.audioOffset ?? 0;
          return offset <= seconds && seconds < offset + c.durationFrames / fps;
        });
      if (!clip) return false;
      const frame = Math.max(0, Math.round(clip.startFrame + (seconds - (clip.audioOffset ?? 0)) * fps));
      const transport = state._transport;
      try {
        if (transport && typeof transport.seek === 'function') transport.seek(frame);
        else get().seekTo(frame);
      } catch {
        return false;
      }
      return true;
    },
  };
}
