// Snapping of moves and trims: an edge within 8 pixels (at least one frame) of the folder
// playhead, another clip's start or end, or a song note lands on it.

import type { Clip, Song } from '../../model/types';

export const SNAP_PX = 8;

/** Frames within which an edge snaps at `zoom` pixels per frame. */
export function snapThreshold(zoom: number): number {
  return Math.max(1, SNAP_PX / zoom);
}

/**
 * `frame` snapped to the nearest candidate within the threshold. The playhead is checked first,
 * then the list; at equal distance the later candidate wins.
 */
export function snapFrame(frame: number, playhead: number, candidates: readonly number[], zoom: number): number {
  let best = frame;
  let bestDistance = snapThreshold(zoom);
  const consider = (candidate: number) => {
    const distance = Math.abs(candidate - frame);
    if (distance <= bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  };
  consider(playhead);
  for (const candidate of candidates) consider(candidate);
  return Math.round(best);
}

type SongNotes = Pick<Song, 'id' | 'notes'>;

/** Frames of a music clip's song notes that fall inside the clip. */
export function noteFrames(clip: Clip, song: SongNotes | undefined, fps: number): number[] {
  if (!song?.notes || song.notes.length === 0) return [];
  const start = clip.startFrame;
  const end = clip.startFrame + clip.durationFrames;
  const offset = clip.audioOffset ?? 0;
  const frames: number[] = [];
  const add = (t: number | null | undefined) => {
    if (typeof t !== 'number' || !Number.isFinite(t)) return;
    const frame = Math.round(start + (t - offset) * fps);
    if (frame >= start && frame <= end) frames.push(frame);
  };
  for (const block of song.notes) {
    add(block.t);
    for (const item of block.children ?? []) add(item.t);
  }
  return frames;
}

/**
 * What a drag of `dragged` snaps to: the start and end of every other clip of its folder and,
 * for a cue clip, the note frames of the folder's songs.
 */
export function snapCandidates(
  dragged: Clip,
  folderClips: readonly Clip[],
  songs: readonly SongNotes[],
  fps: number,
): number[] {
  const out: number[] = [];
  for (const clip of folderClips) {
    if (clip.id === dragged.id) continue;
    out.push(clip.startFrame, clip.startFrame + clip.durationFrames);
  }
  if (!dragged.isMusic) {
    for (const clip of folderClips) {
      if (clip.id === dragged.id || !clip.isMusic || !clip.musicId) continue;
      const song = songs.find((s) => s.id === clip.musicId);
      for (const frame of noteFrames(clip, song, fps)) out.push(frame);
    }
  }
  return out;
}
