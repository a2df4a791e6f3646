// Store actions that place, change, cut, copy, paste and delete clips, edit keyframes, and keep
// the music library and the note trees of songs and clips.

import { cleanFollowClips, cleanKeyframes, cleanNote, cleanSongNotes, isFollowMode } from '../model/cleaners';
import { makeClip } from '../model/constructors';
import { acceptsCueClips, folderPlayhead } from '../model/helpers';
import { longId, shortId } from '../model/ids';
import { dropOrphanRecCues, firedClips, keptCues } from '../model/live';
import { copyMap, emptyMap, entryOf, hasKey, mapWith } from '../model/maps';
import { say } from '../model/texts';
import type {
  Clip,
  ClipClipboardEntry,
  ClipMap,
  Cue,
  CueMap,
  Folder,
  Keyframe,
  Song,
  SongNoteBlock,
  Track,
} from '../model/types';
import { moveSelectedBy } from './core';
import { storeHooks } from './hooks';
import { activeFolderOf, cueOf, finite, folderOf, repairedSelection, startingKeyframes, threeSeconds } from './shared';
import type { EditingActions, GetState, SetState, Store } from './types';

const KEYFRAME_MIN = 0.015;
const KEYFRAME_MAX = 0.985;
const KEYFRAME_NEAR = 0.004;

const round3 = (n: number): number => Math.round(n * 1000) / 1000;

/** The curve's value at fraction f, linear between points and held beyond the ends. */
export function valueAt(points: Keyframe[], f: number): number {
  if (points.length === 0) return 0;
  if (f <= points[0].t) return points[0].v;
  const last = points[points.length - 1];
  if (f >= last.t) return last.v;
  for (let i = 1; i < points.length; i += 1) {
    const a = points[i - 1];
    const b = points[i];
    if (f <= b.t) return b.t === a.t ? b.v : a.v + ((b.v - a.v) * (f - a.t)) / (b.t - a.t);
  }
  return last.v;
}

/** The curve of the part of a clip kept when it is cut at fraction k. */
export function keyframesBeforeCut(points: Keyframe[], k: number): Keyframe[] {
  const kept = points.filter((p) => p.t < k - 1e-9).map((p) => ({ t: p.t / k, v: p.v }));
  if (kept.length === 0 || kept[0].t !== 0) kept.unshift({ t: 0, v: valueAt(points, 0) });
  kept.push({ t: 1, v: valueAt(points, k) });
  return kept;
}

function trackOf(folder: Folder | undefined, id: string): Track | undefined {
  return folder?.tracks.find((t) => t.id === id);
}

function onLockedTrack(state: Store, clip: Clip): boolean {
  return trackOf(folderOf(state, clip.folderId), clip.track)?.locked === true;
}

/** Moves a block to its place by t: without t to the end, else before the first later block. */
function placeBlock(blocks: SongNoteBlock[], block: SongNoteBlock): SongNoteBlock[] {
  if (block.t === null) return [...blocks, block];
  const at = blocks.findIndex((b) => b.t !== null && b.t > (block.t as number));
  return at < 0 ? [...blocks, block] : [...blocks.slice(0, at), block, ...blocks.slice(at)];
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function createEditingActions(set: SetState, get: GetState): EditingActions {
  const step = (): void => get().pushHistory();
  const edit = (): void => get()._beginEdit();
  const log = (dir: string, msg: string): void => get()._pushOscLog(dir, msg);

  /** The non-music clips among ids whose flag differs from on, each given or losing it. */
  const setFlag = (ids: string[], key: 'startOnly' | 'hidden', on: boolean): number => {
    const state = get();
    const targets = ids
      .map((id) => entryOf(state.clips, id))
      .filter((c): c is Clip => !!c && !c.isMusic && (c[key] === true) !== on);
    if (targets.length === 0) return 0;
    step();
    const clips = copyMap(get().clips);
    for (const clip of targets) {
      const next: Clip = { ...clip };
      if (on) next[key] = true;
      else delete next[key];
      clips[clip.id] = next;
    }
    set({ clips });
    return targets.length;
  };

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

  const keyframesOf = (clipId: string): { clip: Clip; points: Keyframe[] } | null => {
    const clip = entryOf(get().clips, clipId);
    if (!clip || !Array.isArray(clip.keyframes)) return null;
    return { clip, points: clip.keyframes };
  };

  const setKeyframes = (clip: Clip, keyframes: Keyframe[], extra: Partial<Store> = {}): void => {
    set({ clips: mapWith<Clip>(get().clips, clip.id, { ...clip, keyframes }), ...extra });
  };

  /** The repaired clip of a patch; null when nothing changes. */
  const patchedClip = (old: Clip, patch: Partial<Clip>): Clip => {
    const next: Clip = { ...old, ...patch, id: old.id };
    next.startFrame = Math.max(0, Math.round(finite(patch.startFrame, old.startFrame)));
    next.durationFrames = Math.max(1, Math.round(finite(patch.durationFrames, old.durationFrames)));
    if ('audioOffset' in patch || 'audioOffset' in old) next.audioOffset = Math.max(0, finite(next.audioOffset, 0));
    return next;
  };

  const leavesFired = (clip: Clip): void => {
    if (!clip.isMusic && clip.startFrame > get().currentFrame) firedClips.delete(clip.id);
  };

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
    placeClip: (cueId, trackId, frame) => {
      const state = get();
      const cue = cueOf(state, cueId);
      const folder = activeFolderOf(state);
      const track = trackOf(folder, trackId);
      if (!cue || !folder || !track || !acceptsCueClips(track) || track.locked) return null;
      const three = threeSeconds(state.fps);
      const wanted = Number(cue.durationFrames) > 0 ? Math.round(cue.durationFrames) : three;
      const duration = Math.max(1, Math.min(wanted, three));
      step();
      const clip: Clip = {
        ...makeClip(cueId, trackId, Math.max(0, Math.round(finite(frame, 0))), duration, cue.color, cue.name),
        folderId: folder.id,
      };
      const curve = startingKeyframes(cue.oscAddress, cue.mode);
      if (curve) clip.keyframes = curve;
      set({ clips: mapWith(get().clips, clip.id, clip), selectedClipId: clip.id });
      return clip.id;
    },

    placeMusicClip: (song, trackId, frame) => {
      const state = get();
      const folder = activeFolderOf(state);
      const track = trackOf(folder, trackId);
      if (!folder || !track || track.kind !== 'audio' || track.locked) return null;
      const musicId = (song.musicId ?? song.id ?? null) as string | null;
      const named = musicId ? state.musicLibrary.find((s) => s.id === musicId) : undefined;
      const source = named ?? song;
      const seconds = Number(source.duration) > 0 ? Number(source.duration) : 1;
      const duration = Math.max(1, Math.round(seconds * state.fps));
      step();
      const clip: Clip = {
        ...makeClip(null, trackId, Math.max(0, Math.round(finite(frame, 0))), duration, song.color || 'var(--neon-green)', String(source.name ?? ''), {
          isMusic: true,
          musicId,
          audioUrl: (source.url as string | null | undefined) ?? null,
          audioData: (source.dataUrl as string | null | undefined) ?? null,
          audioMime: (source.mime as string | null | undefined) ?? null,
          peaks: Array.isArray(source.peaks) ? source.peaks : null,
          audioDuration: Number(source.duration) > 0 ? Number(source.duration) : null,
        }),
        folderId: folder.id,
      };
      set({ clips: mapWith(get().clips, clip.id, clip), selectedClipId: clip.id, selectedClipIds: [clip.id] });
      return clip.id;
    },

    updateClip: (id, patch) => {
      const state = get();
      const old = entryOf(state.clips, id);
      if (!old) return;
      const keys = Object.keys(patch);
      const placementOnly = keys.every((k) => k === 'startFrame' || k === 'durationFrames' || k === 'track');
      const next = patchedClip(old, patch);
      if ('keyframes' in patch) next.keyframes = cleanKeyframes(patch.keyframes) ?? [];
      if (
        placementOnly &&
        next.startFrame === old.startFrame &&
        next.durationFrames === old.durationFrames &&
        next.track === old.track
      )
        return;
      edit();
      set({ clips: mapWith(get().clips, id, next) });
      if ('startFrame' in patch) leavesFired(next);
    },

    updateClips: (patches) => {
      const state = get();
      const changes: Clip[] = [];
      for (const id of Object.keys(patches)) {
        const old = entryOf(state.clips, id);
        if (!old) continue;
        const next = patchedClip(old, patches[id]);
        if (
          next.startFrame !== old.startFrame ||
          next.durationFrames !== old.durationFrames ||
          next.track !== old.track ||
          next.audioOffset !== old.audioOffset
        )
          changes.push(next);
      }
      if (changes.length === 0) return;
      edit();
      const clips = copyMap(get().clips);
      for (const clip of changes) clips[clip.id] = clip;
      set({ clips });
      for (const clip of changes) leavesFired(clip);
    },

    moveSelectedClipsBy: (frames) => {
      const delta = Math.round(finite(frames, 0));
      if (delta === 0) return;
      const state = get();
      const moving = state.selectedClipIds
        .map((id) => entryOf(state.clips, id))
        .filter((c): c is Clip => !!c && !onLockedTrack(state, c));
      const moved = moving
        .map((clip) => ({ ...clip, startFrame: Math.max(0, clip.startFrame + delta) }))
        .filter((clip, i) => clip.startFrame !== moving[i].startFrame);
      if (moved.length === 0) return;
      edit();
      const clips = copyMap(get().clips);
      for (const clip of moved) clips[clip.id] = clip;
      set({ clips });
      for (const clip of moved) leavesFired(clip);
    },

    recolorSelectedClips: (color) => {
      const state = get();
      const targets = state.selectedClipIds.map((id) => entryOf(state.clips, id)).filter((c): c is Clip => !!c);
      if (targets.length === 0) return;
      edit();
      const clips = copyMap(state.clips);
      const cues = copyMap(state.cues);
      for (const clip of targets) {
        clips[clip.id] = { ...clip, color };
        const cue = entryOf(state.cues, clip.cueId);
        if (cue) cues[cue.id] = { ...cue, color };
      }
      set({ clips, cues, dirty: true });
    },

    cutClipAt: (id, frame) => {
      const clip = entryOf(get().clips, id);
      if (!clip) return;
      const cut = Math.round(finite(frame, NaN));
      if (!(clip.startFrame < cut && cut < clip.startFrame + clip.durationFrames)) return;
      step();
      const next: Clip = { ...clip, durationFrames: cut - clip.startFrame };
      if (Array.isArray(clip.keyframes) && clip.keyframes.length > 0) {
        next.keyframes = keyframesBeforeCut(clip.keyframes, (cut - clip.startFrame) / clip.durationFrames);
      }
      set({ clips: mapWith(get().clips, id, next) });
      log('·', say('store.cutClipAt', { frame: cut }));
    },

    deleteSelectedClips: () => {
      const state = get();
      const doomed = state.selectedClipIds
        .map((id) => entryOf(state.clips, id))
        .filter((c): c is Clip => !!c && !onLockedTrack(state, c));
      if (doomed.length === 0) return;
      step();
      const now = get();
      const doomedIds = new Set(doomed.map((c) => c.id));
      const clips: ClipMap = emptyMap();
      for (const [id, clip] of Object.entries(now.clips)) if (!doomedIds.has(id)) clips[id] = clip;
      const remaining = Object.values(clips);
      const kept = keptCues();
      const goneCues = new Set<string>();
      let recGone = 0;
      for (const cueId of new Set(doomed.map((c) => c.cueId).filter((c): c is string => !!c))) {
        const cue = entryOf(now.cues, cueId);
        if (!cue) continue;
        if (remaining.some((clip) => !clip.isMusic && clip.cueId === cueId)) continue;
        const rec = !!cue.recMade;
        if (rec && kept.has(cueId)) continue;
        if (
          !rec &&
          cue.oscAddress &&
          remaining.some((clip) => {
            const other = entryOf(now.cues, clip.cueId);
            return !!other && other.oscAddress === cue.oscAddress;
          })
        )
          continue;
        goneCues.add(cueId);
        if (rec) recGone += 1;
      }
      const cues: CueMap = emptyMap();
      for (const [id, cue] of Object.entries(now.cues)) if (!goneCues.has(id)) cues[id] = cue;
      const folders = now.folders.map((f) =>
        f.children.some((c) => goneCues.has(c)) ? { ...f, children: f.children.filter((c) => !goneCues.has(c)) } : f,
      );
      set({
        clips,
        cues,
        folders,
        ...repairedSelection(now, { clips, cues, musicLibrary: now.musicLibrary }),
        selectedClipIds: [],
        selectedClipId: null,
      });
      if (recGone > 0) log('!', say('store.recCuesGone', { n: recGone }));
    },

    copySelectedClips: (cut = false) => {
      const state = get();
      const folder = activeFolderOf(state);
      if (!folder) return;
      const seen = new Set<string>();
      const entries: ClipClipboardEntry[] = [];
      for (const id of state.selectedClipIds) {
        const clip = entryOf(state.clips, id);
        if (!clip || clip.folderId !== folder.id || seen.has(id)) continue;
        seen.add(id);
        const track = trackOf(folder, clip.track);
        const cue = clip.isMusic ? undefined : entryOf(state.cues, clip.cueId);
        const entry: ClipClipboardEntry = {
          startFrame: clip.startFrame,
          durationFrames: clip.durationFrames,
          track: clip.track,
          trackName: track?.name ?? null,
          trackKind: track?.kind ?? null,
          isMusic: clip.isMusic,
          musicId: clip.musicId,
          audioUrl: clip.audioUrl,
          audioData: clip.audioData,
          audioMime: clip.audioMime,
          peaks: clip.peaks,
          audioDuration: clip.audioDuration,
          keyframes: Array.isArray(clip.keyframes) ? clip.keyframes.map((p) => ({ ...p })) : null,
          cue: cue ? { ...cue } : null,
          name: clip.name,
          color: clip.color,
        };
        if (!clip.isMusic) {
          if (clip.note !== undefined) entry.note = clip.note;
          if (clip.startOnly) entry.startOnly = true;
          if (clip.hidden) entry.hidden = true;
          if (clip.follow) entry.follow = true;
          if (clip.followSecs !== undefined) entry.followSecs = clip.followSecs;
          if (clip.followMode !== undefined) entry.followMode = clip.followMode;
          if (clip.followClips !== undefined) entry.followClips = clip.followClips.map((f) => ({ ...f }));
        }
        entries.push(entry);
      }
      if (entries.length === 0) return;
      set({
        clipsClipboard: entries,
        ...(cut ? { cutMode: { kind: 'clips' as const, ids: [...seen] } } : {}),
      });
      log('·', say(cut ? 'store.cutClips' : 'store.copiedClips', { n: entries.length }));
    },

    pasteClipsToActiveFolder: () => {
      const state = get();
      const entries = state.clipsClipboard;
      const folder = activeFolderOf(state);
      if (!entries || entries.length === 0 || !folder) return;
      step();
      const now = get();
      const afterCut = now.cutMode?.kind === 'clips';
      const base = Math.min(...entries.map((e) => e.startFrame));
      const target = folderPlayhead(now, folder.id);
      const clips = copyMap(now.clips);
      const cues = copyMap(now.cues);
      let children = [...folder.children];
      // Cues of the folder by address, joined by the cues made during this paste.
      const byAddress = new Map<string, string>();
      for (const cueId of folder.children) {
        const cue = entryOf(cues, cueId);
        if (cue && cue.oscAddress && !byAddress.has(cue.oscAddress)) byAddress.set(cue.oscAddress, cueId);
      }
      const newIds: string[] = [];
      for (const entry of entries) {
        const kind = entry.isMusic ? 'audio' : (entry.trackKind ?? 'video');
        const track =
          folder.tracks.find((t) => t.name === entry.trackName && t.kind === entry.trackKind) ??
          folder.tracks.find((t) => t.id === entry.track) ??
          folder.tracks.find((t) => t.kind === kind) ??
          folder.tracks[0];
        const start = Math.max(0, Math.round(target + entry.startFrame - base));
        if (entry.isMusic) {
          const song = entry.musicId ? now.musicLibrary.find((s) => s.id === entry.musicId) : undefined;
          if (!song && !entry.audioData) continue;
          const clip: Clip = {
            ...makeClip(null, track.id, start, entry.durationFrames, entry.color, entry.name, {
              isMusic: true,
              musicId: entry.musicId,
              audioUrl: entry.audioUrl,
              audioData: entry.audioData,
              audioMime: entry.audioMime,
              peaks: entry.peaks,
              audioDuration: entry.audioDuration,
            }),
            folderId: folder.id,
          };
          clips[clip.id] = clip;
          newIds.push(clip.id);
          continue;
        }
        if (!entry.cue) continue;
        const address = entry.cue.oscAddress;
        let cueId = address ? byAddress.get(address) : undefined;
        if (!cueId && afterCut && children.includes(entry.cue.id) && hasKey(cues, entry.cue.id)) cueId = entry.cue.id;
        if (!cueId) {
          const copy: Cue = { ...entry.cue, id: longId() };
          cues[copy.id] = copy;
          children = [...children, copy.id];
          cueId = copy.id;
          if (address) byAddress.set(address, cueId);
        }
        const clip: Clip = {
          ...makeClip(cueId, track.id, start, entry.durationFrames, entry.color, entry.name),
          folderId: folder.id,
        };
        const keyframes = cleanKeyframes(entry.keyframes);
        if (keyframes) clip.keyframes = keyframes;
        if (entry.note !== undefined) {
          const note = cleanNote(entry.note);
          if (note) clip.note = note;
        }
        if (entry.startOnly) clip.startOnly = true;
        if (entry.hidden) clip.hidden = true;
        if (entry.follow) clip.follow = true;
        if (typeof entry.followSecs === 'number' && entry.followSecs > 0) clip.followSecs = entry.followSecs;
        if (isFollowMode(entry.followMode)) clip.followMode = entry.followMode;
        const followClips = cleanFollowClips(entry.followClips);
        if (followClips) clip.followClips = followClips;
        clips[clip.id] = clip;
        newIds.push(clip.id);
      }
      let folders = now.folders.map((f) => (f.id === folder.id ? { ...f, children } : f));
      let finalCues = cues;
      let cleared: Partial<Store> = {};
      if (afterCut && now.cutMode) {
        const cutIds = now.cutMode.ids.filter((id) => hasKey(clips, id));
        const cutCueIds = cutIds.map((id) => clips[id].cueId).filter((c): c is string => !!c);
        for (const id of cutIds) delete clips[id];
        const copy = { cues, clips, folders };
        dropOrphanRecCues(copy, cutCueIds);
        folders = copy.folders;
        finalCues = copy.cues;
        cleared = { clipsClipboard: null, cutMode: null };
      }
      set({
        clips,
        cues: finalCues,
        folders,
        ...cleared,
        selectedClipIds: newIds,
        selectedClipId: newIds.length === 1 ? newIds[0] : null,
        selectedKeyframe: null,
        selectedKeyframeIdx: null,
      });
      log('·', say('store.pastedClips', { n: entries.length }));
    },

    setClipNote: (id, text) => {
      const clip = entryOf(get().clips, id);
      if (!clip || clip.isMusic) return;
      const note = cleanNote(text);
      if ((clip.note ?? '') === note) return;
      step();
      const next: Clip = { ...clip };
      if (note) next.note = note;
      else delete next.note;
      set({ clips: mapWith(get().clips, id, next) });
    },

    openClipNote: (id) => {
      const clip = entryOf(get().clips, id);
      set({ clipNoteFor: clip && !clip.isMusic ? id : null });
    },
    closeClipNote: () => set({ clipNoteFor: null }),

    setClipsStartOnly: (ids, on) => {
      setFlag(ids, 'startOnly', on);
    },

    setClipsHidden: (ids, on) => {
      const n = setFlag(ids, 'hidden', on);
      if (n > 0) log('·', say(on ? 'store.clipsHidden' : 'store.clipsShown', { n }));
      return n;
    },

    toggleClipsHidden: (ids) => {
      const state = get();
      const clips = ids.map((id) => entryOf(state.clips, id)).filter((c): c is Clip => !!c && !c.isMusic);
      if (clips.length === 0) return;
      get().setClipsHidden(ids, clips.some((c) => !c.hidden));
    },

    setClipsFollow: (ids, on) => {
      const state = get();
      const targets = ids
        .map((id) => entryOf(state.clips, id))
        .filter((c): c is Clip => !!c && !c.isMusic && (c.follow === true) !== on);
      if (targets.length === 0) return;
      step();
      const clips = copyMap(get().clips);
      for (const clip of targets) {
        const next: Clip = { ...clip };
        delete next.followAuto;
        if (on) next.follow = true;
        else delete next.follow;
        clips[clip.id] = next;
      }
      set({ clips });
    },

    setClipFollowSecs: (id, seconds, mode) => {
      const clip = entryOf(get().clips, id);
      if (!clip) return;
      const secs = Number(seconds) > 0 ? round3(Number(seconds)) : undefined;
      const followMode = isFollowMode(mode) ? mode : clip.followMode;
      if (secs === clip.followSecs && followMode === clip.followMode) return;
      step();
      const next: Clip = { ...clip };
      if (secs === undefined) delete next.followSecs;
      else next.followSecs = secs;
      if (followMode === undefined) delete next.followMode;
      else next.followMode = followMode;
      set({ clips: mapWith(get().clips, id, next) });
    },

    // --- selection ---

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
    setScissorMode: (on) => set({ scissorMode: !!on }),

    // --- keyframes ---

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

    updateKeyframeValue: (clipId, index, value) => {
      const found = keyframesOf(clipId);
      if (!found || !Number.isFinite(value) || index < 0 || index >= found.points.length) return;
      if (found.points[index].v === value) return;
      edit();
      setKeyframes(
        found.clip,
        found.points.map((p, i) => (i === index ? { ...p, v: value } : p)),
      );
    },

    deleteKeyframe: (clipId, index) => {
      const found = keyframesOf(clipId);
      if (!found || index <= 0 || index >= found.points.length - 1) return;
      step();
      setKeyframes(
        found.clip,
        found.points.filter((_, i) => i !== index),
        { selectedKeyframe: null, selectedKeyframeIdx: null },
      );
    },

    deleteKeyframes: (clipId) => {
      const found = keyframesOf(clipId);
      const state = get();
      if (!found) return;
      const set_ = new Set<number>(
        state.selectedKeyframeIdx?.clipId === clipId
          ? state.selectedKeyframeIdx.idx
          : state.selectedKeyframe?.clipId === clipId
            ? [state.selectedKeyframe.index]
            : [],
      );
      const last = found.points.length - 1;
      const doomed = [...set_].filter((i) => i > 0 && i < last);
      if (doomed.length === 0) return;
      step();
      setKeyframes(
        found.clip,
        found.points.filter((_, i) => !doomed.includes(i)),
        { selectedKeyframe: null, selectedKeyframeIdx: null },
      );
      log('·', say('store.deletedKeyframes', { n: doomed.length }));
    },

    copyKeyframes: (clipId) => {
      const found = keyframesOf(clipId);
      const state = get();
      if (!found) return;
      const indexes =
        state.selectedKeyframeIdx?.clipId === clipId && state.selectedKeyframeIdx.idx.length > 0
          ? state.selectedKeyframeIdx.idx
          : state.selectedKeyframe?.clipId === clipId
            ? [state.selectedKeyframe.index]
            : [];
      const pts = [...new Set(indexes)]
        .sort((a, b) => a - b)
        .filter((i) => i >= 0 && i < found.points.length)
        .map((i) => ({ ...found.points[i] }));
      if (pts.length === 0) return;
      set({ keyframeClipboard: { multi: true, pts, span: pts[pts.length - 1].t - pts[0].t } });
      log('·', say('store.copiedKeyframes', { n: pts.length }));
    },

    pasteKeyframe: (clipId, at) => {
      const found = keyframesOf(clipId);
      const board = get().keyframeClipboard;
      if (!found || !board) return;
      const position = typeof at === 'number' && !Number.isNaN(at) ? at : 0.5;
      const clampKf = (p: number): number => Math.min(KEYFRAME_MAX, Math.max(KEYFRAME_MIN, p));
      let single: Keyframe | null = null;
      if (board.multi) {
        if (board.pts.length === 1) single = board.pts[0];
      } else single = { t: board.t ?? 0, v: board.v };
      if (single) {
        if (!Number.isFinite(single.v)) return;
        let p = clampKf(position);
        for (let i = 0; i < 100 && found.points.some((q) => Math.abs(q.t - p) < KEYFRAME_NEAR); i += 1) {
          p = Math.min(KEYFRAME_MAX, round3(p + 0.01));
        }
        const point = { t: p, v: single.v };
        const points = [...found.points, point].sort((a, b) => a.t - b.t);
        const index = points.indexOf(point);
        step();
        setKeyframes(found.clip, points, {
          selectedKeyframe: { clipId, index },
          selectedKeyframeIdx: { clipId, idx: [index] },
        });
        log('·', say('store.pastedKeyframe', { value: single.v.toFixed(3) }));
        return;
      }
      if (!board.multi) return;
      const pts = board.pts;
      if (pts.length === 0 || pts.some((p) => !Number.isFinite(p.t) || !Number.isFinite(p.v))) return;
      const s = clampKf(position);
      const placed: Keyframe[] = [];
      for (const p of pts) {
        let t = clampKf(s + (p.t - pts[0].t));
        const near = (x: number): boolean =>
          found.points.some((q) => Math.abs(q.t - x) < KEYFRAME_NEAR) || placed.some((q) => Math.abs(q.t - x) < KEYFRAME_NEAR);
        for (let i = 0; i < 200 && near(t); i += 1) t = Math.min(KEYFRAME_MAX, round3(t + 0.006));
        placed.push({ t, v: p.v });
      }
      step();
      setKeyframes(
        found.clip,
        [...found.points, ...placed].sort((a, b) => a.t - b.t),
        { selectedKeyframe: null, selectedKeyframeIdx: null },
      );
      log('·', say('store.pastedKeyframes', { n: placed.length }));
    },

    pasteKeyframesAtPlayhead: (clipId) => {
      const state = get();
      const clip = entryOf(state.clips, clipId);
      if (!clip) return;
      const playhead = folderPlayhead(state, state.activeFolderId);
      get().pasteKeyframe(clipId, (playhead - clip.startFrame) / Math.max(1, clip.durationFrames));
    },

    // --- songs and notes ---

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

    setSelectedMusicIds: (ids) => set({ selectedMusicIds: [...ids] }),
    clearMusicSelection: () => set({ selectedMusicIds: [] }),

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
        else storeHooks.seekTo(frame);
      } catch {
        return false;
      }
      return true;
    },
  };
}

