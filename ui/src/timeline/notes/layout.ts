// Where the notes lane puts the song notes of a folder: one column per block and clip, pinned
// blocks at the frame their time falls on, loose blocks side by side at their song's first clip,
// rows stacked so that no two columns overlap. Plus the song under a frame and the note times a
// drag or the playhead gives.

import type { Clip, Song, SongNoteBlock } from '../../model/types';

/** Column width and the gap kept between two columns of one row. */
export const COLUMN_W = 172;
export const COLUMN_GAP = 10;
/** Spacing of loose blocks and their first one's distance from the clip's left edge. */
export const LOOSE_STEP = COLUMN_W + COLUMN_GAP;
export const LOOSE_INSET = 6;
/** Where a loose block's stem meets its column. */
export const LOOSE_STEM = 14;
export const FIRST_ROW_TOP = 12;
export const HEAD_H = 30;
export const ITEM_H = 27;
export const ROW_PAD = 16;
export const MAX_ITEMS = 8;
/** Lane height with no block shown, and folded. */
export const EMPTY_LANE_H = 44;
export const FOLDED_LANE_H = 22;
/** Pixels beyond each side of the view in which columns are still drawn. */
export const RENDER_MARGIN = 800;

export interface NoteBlockEntry {
  /** Clip id and block id: one block may show on several clips. */
  key: string;
  clipId: string;
  musicId: string;
  block: SongNoteBlock;
  /** The block's index in its song's list. */
  index: number;
  /** x of the block in content pixels (a pinned block's stem, a loose block's column). */
  at: number;
  pinned: boolean;
  /** The rounded frame of a pinned block, else null. */
  frame: number | null;
  clipStart: number;
  clipEnd: number;
  audioOffset: number;
  itemsShown: number;
  hiddenItems: number;
  row: number;
  left: number;
  top: number;
}

export interface NotesLayout {
  entries: NoteBlockEntry[];
  /** Lane height when unfolded. */
  height: number;
  /** The folder holds a music clip of a library song: the lane is there. */
  hasMusic: boolean;
}

/** Item rows a column shows: its items up to the limit and the line for the hidden ones. */
function itemLines(entry: Pick<NoteBlockEntry, 'itemsShown' | 'hiddenItems'>): number {
  return entry.itemsShown + (entry.hiddenItems > 0 ? 1 : 0);
}

export function rowHeight(lines: number): number {
  return HEAD_H + (lines + 1) * ITEM_H + ROW_PAD;
}

const isSongClip = (clip: Clip, songs: ReadonlyMap<string, Song>): boolean =>
  clip.isMusic && typeof clip.musicId === 'string' && songs.has(clip.musicId);

/** A folder's clips of library songs in start order, with the library's songs by id. */
export interface SongClips {
  songs: ReadonlyMap<string, Song>;
  clips: readonly Clip[];
}

/**
 * The song clips the lane lays out. Kept apart from the layout so that a zoom step, which moves
 * every column, does not go through all of a large folder's clips again.
 */
export function songClipsOf(folderClips: readonly Clip[], library: readonly Song[]): SongClips {
  const songs = new Map(library.map((song) => [song.id, song]));
  const clips = folderClips.filter((clip) => isSongClip(clip, songs)).sort((a, b) => a.startFrame - b.startFrame);
  return { songs, clips };
}

export function layoutNoteBlocks(songClips: SongClips, fps: number, zoom: number): NotesLayout {
  const { songs, clips: musicClips } = songClips;
  const home = new Map<string, string>();
  for (const clip of musicClips) if (!home.has(clip.musicId as string)) home.set(clip.musicId as string, clip.id);

  const entries: NoteBlockEntry[] = [];
  for (const clip of musicClips) {
    const musicId = clip.musicId as string;
    const blocks = songs.get(musicId)?.notes ?? [];
    const start = clip.startFrame;
    const end = clip.startFrame + clip.durationFrames;
    const offset = clip.audioOffset ?? 0;
    let loose = 0;
    blocks.forEach((block, index) => {
      const pinned = typeof block.t === 'number' && Number.isFinite(block.t);
      let at: number;
      let frame: number | null = null;
      if (pinned) {
        const f = start + ((block.t as number) - offset) * fps;
        if (f < start || f > end) return;
        at = f * zoom;
        frame = Math.round(f);
      } else {
        if (home.get(musicId) !== clip.id) return;
        at = start * zoom + LOOSE_INSET + loose * LOOSE_STEP;
        loose += 1;
      }
      const count = block.children?.length ?? 0;
      entries.push({
        key: `${clip.id}:${block.id}`,
        clipId: clip.id,
        musicId,
        block,
        index,
        at,
        pinned,
        frame,
        clipStart: start,
        clipEnd: end,
        audioOffset: offset,
        itemsShown: Math.min(MAX_ITEMS, count),
        hiddenItems: Math.max(0, count - MAX_ITEMS),
        row: 0,
        left: at,
        top: FIRST_ROW_TOP,
      });
    });
  }
  entries.sort((a, b) => a.at - b.at || a.index - b.index);

  // Rows: the first one whose last column ends early enough, else a new one.
  const rowEnds: number[] = [];
  const rowLines: number[] = [];
  for (const entry of entries) {
    let row = rowEnds.findIndex((end) => end + COLUMN_GAP <= entry.at);
    if (row < 0) {
      row = rowEnds.length;
      rowEnds.push(0);
      rowLines.push(0);
    }
    rowEnds[row] = entry.left + COLUMN_W;
    rowLines[row] = Math.max(rowLines[row], itemLines(entry));
    entry.row = row;
  }
  const tops: number[] = [];
  let top = FIRST_ROW_TOP;
  for (const lines of rowLines) {
    tops.push(top);
    top += rowHeight(lines);
  }
  for (const entry of entries) entry.top = tops[entry.row];
  const height = rowLines.length > 0 ? top - COLUMN_GAP : EMPTY_LANE_H;
  return { entries, height, hasMusic: musicClips.length > 0 };
}

/** Entries drawn for the view x0 .. x1: those near it and those `keep` holds on to (an edit, a drag). */
export function entriesInView(
  entries: readonly NoteBlockEntry[],
  x0: number,
  x1: number,
  keep: (entry: NoteBlockEntry) => boolean,
): NoteBlockEntry[] {
  return entries.filter((e) => keep(e) || (e.left + COLUMN_W >= x0 - RENDER_MARGIN && e.left <= x1 + RENDER_MARGIN));
}

/** The highlighted block: the last pinned entry at or before the playhead, in x order. */
export function activeEntryKey(entries: readonly NoteBlockEntry[], playhead: number): string | null {
  let key: string | null = null;
  for (const entry of entries) if (entry.pinned && (entry.frame as number) <= playhead) key = entry.key;
  return key;
}

export interface SongAt {
  clip: Clip;
  musicId: string;
  /** Seconds into the song. */
  seconds: number;
}

/**
 * The song under `frame`: the music clip covering it on the topmost lane (`laneIndex` gives a
 * lane's position), with the song time there; none when that clip names no song.
 */
export function songAtFrame(
  folderClips: readonly Clip[],
  laneIndex: (trackId: string) => number,
  fps: number,
  frame: number,
): SongAt | null {
  let best: Clip | null = null;
  let bestLane = Infinity;
  for (const clip of folderClips) {
    if (!clip.isMusic || frame < clip.startFrame || frame >= clip.startFrame + clip.durationFrames) continue;
    const index = laneIndex(clip.track);
    const lane = index < 0 ? Infinity : index;
    if (!best || lane < bestLane) {
      best = clip;
      bestLane = lane;
    }
  }
  if (!best || typeof best.musicId !== 'string') return null;
  const seconds = Math.max(0, (best.audioOffset ?? 0) + (frame - best.startFrame) / fps);
  return { clip: best, musicId: best.musicId, seconds };
}

/** The note time (two decimals, never negative) for a frame on a clip. */
export function noteTimeAt(frame: number, clipStart: number, audioOffset: number, fps: number): number {
  return Math.max(0, Math.round((audioOffset + (frame - clipStart) / fps) * 100) / 100);
}

/**
 * Where a dragged block lands: snapped to the nearest of the candidates within 8 / zoom frames
 * (the later one on a tie), then kept inside its clip.
 */
export function dropFrame(
  frame: number,
  candidates: readonly number[],
  zoom: number,
  clipStart: number,
  clipEnd: number,
): { frame: number; snapped: boolean } {
  let best = frame;
  let distance = 8 / zoom;
  let snapped = false;
  for (const candidate of candidates) {
    const d = Math.abs(candidate - frame);
    if (d <= distance) {
      best = candidate;
      distance = d;
      snapped = true;
    }
  }
  const clamped = Math.round(Math.min(Math.max(best, clipStart), Math.max(clipStart, clipEnd - 1)));
  return { frame: clamped, snapped: snapped && clamped === Math.round(best) };
}
