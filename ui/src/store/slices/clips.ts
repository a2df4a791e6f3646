// Clips: placing cue and song clips on the active folder's tracks, moving, resizing, recolouring,
// cutting and deleting them (with cues no clip needs any more), their clipboard, their notes and
// start-only, hidden and follow flags, and the scissor tool that cuts them.

import { cleanFollowClips, cleanKeyframes, cleanNote, isFollowMode } from '../../model/cleaners';
import { makeClip } from '../../model/constructors';
import { acceptsCueClips, folderPlayhead } from '../../model/helpers';
import { longId } from '../../model/ids';
import { dropOrphanRecCues, firedClips, keptCues } from '../../model/live';
import { copyMap, emptyMap, entryOf, hasKey, mapWith } from '../../model/maps';
import { say } from '../../model/texts';
import type { Clip, ClipClipboardEntry, ClipId, ClipMap, Cue, CueId, CueMap, Folder, Track } from '../../model/types';
import { activeFolderOf, cueOf, finite, folderOf, repairedSelection, round3, startingKeyframes, threeSeconds } from '../shared';
import type { GetState, SetState, Store } from '../types';
import { keyframesBeforeCut } from './keyframes';
import type { MusicPlacement } from './songs';

export interface ClipActions {
  placeClip(cueId: CueId, trackId: string, frame: number): ClipId | null;
  placeMusicClip(song: MusicPlacement, trackId: string, frame: number): ClipId | null;
  updateClip(id: ClipId, patch: Partial<Clip>): void;
  updateClips(patches: Record<ClipId, Partial<Clip>>): void;
  moveSelectedClipsBy(frames: number): void;
  recolorSelectedClips(color: string): void;
  cutClipAt(id: ClipId, frame: number): void;
  deleteSelectedClips(): void;
  copySelectedClips(cut?: boolean): void;
  pasteClipsToActiveFolder(): void;
  setClipNote(id: ClipId, text: string): void;
  openClipNote(id: ClipId): void;
  closeClipNote(): void;
  setClipsStartOnly(ids: ClipId[], on: boolean): void;
  setClipsHidden(ids: ClipId[], on: boolean): number;
  toggleClipsHidden(ids: ClipId[]): void;
  setClipsFollow(ids: ClipId[], on: boolean): void;
  setClipFollowSecs(id: ClipId, seconds: number, mode?: string): void;
  setScissorMode(on: boolean): void;
}

function trackOf(folder: Folder | undefined, id: string): Track | undefined {
  return folder?.tracks.find((t) => t.id === id);
}

function onLockedTrack(state: Store, clip: Clip): boolean {
  return trackOf(folderOf(state, clip.folderId), clip.track)?.locked === true;
}

export function createClipActions(set: SetState, get: GetState): ClipActions {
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

  /** The clip with patch applied, its frames and audio offset repaired. */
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
      // A loop: spreading a long clipboard into Math.min would overflow the stack.
      let base = Infinity;
      for (const entry of entries) if (entry.startFrame < base) base = entry.startFrame;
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

    // --- the scissor tool ---

    setScissorMode: (on) => set({ scissorMode: !!on }),
  };
}
