import { describe, expect, it } from 'vitest';
import type { Clip, Song, SongNoteBlock } from '../../model/types';
import { activeEntryKey, dropFrame, EMPTY_LANE_H, entriesInView, layoutNoteBlocks, noteTimeAt, songAtFrame, songClipsOf } from './layout';

const FPS = 30;

function musicClip(id: string, musicId: string, startFrame: number, durationFrames: number, extra: Partial<Clip> = {}): Clip {
  return {
    id,
    cueId: null,
    folderId: 'f1',
    track: 'a1',
    startFrame,
    durationFrames,
    color: '',
    name: musicId,
    isMusic: true,
    musicId,
    audioUrl: null,
    audioData: null,
    audioMime: null,
    peaks: null,
    audioDuration: durationFrames / FPS,
    ...extra,
  };
}

const block = (id: string, t: number | null, items = 0): SongNoteBlock => ({
  id,
  text: id,
  t,
  children: Array.from({ length: items }, (_, i) => ({ id: `${id}-${i}`, text: `item ${i}`, t: null })),
});

const song = (id: string, notes: SongNoteBlock[]): Song => ({ id, name: id, duration: 600, size: 0, peaks: [], dataUrl: null, notes });

describe('layoutNoteBlocks', () => {
  // At zoom 1 and 30 fps a second is 30 px; block times are chosen for the distances wanted.
  it.each([
    ['100 px apart go into two rows', 100, [0, 1], [12, 12 + 30 + 27 + 16]],
    ['200 px apart share a row', 200, [0, 0], [12, 12]],
    ['exactly 182 px apart share a row', 182, [0, 0], [12, 12]],
    ['181 px apart go into two rows', 181, [0, 1], [12, 85]],
  ])('two blocks %s', (_name, gap, rows, tops) => {
    const library = [song('s1', [block('a', 1), block('b', 1 + gap / FPS)])];
    const { entries } = layoutNoteBlocks(songClipsOf([musicClip('c1', 's1', 0, 9000)], library), FPS, 1);
    expect(entries.map((e) => e.block.id)).toEqual(['a', 'b']);
    expect(entries.map((e) => e.row)).toEqual(rows);
    expect(entries.map((e) => e.top)).toEqual(tops);
  });

  it('shows 8 of 11 items and counts 3 hidden; the row and lane grow by the shown lines', () => {
    const library = [song('s1', [block('a', 2, 11)])];
    const { entries, height } = layoutNoteBlocks(songClipsOf([musicClip('c1', 's1', 0, 9000)], library), FPS, 2);
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ itemsShown: 8, hiddenItems: 3, pinned: true, frame: 60, at: 120, top: 12 });
    // 8 items plus the hidden line make 9 lines: 12 + 30 + 10 × 27 + 16 − 10.
    expect(height).toBe(12 + 30 + 10 * 27 + 16 - 10);
  });

  it('a song on two clips: pinned blocks on every clip holding their time, loose ones only on the earlier clip', () => {
    const library = [song('s1', [block('intro', 1), block('late', 90), block('loose1', null), block('loose2', null)])];
    // The later clip comes first in the list; the earlier one by start is the home clip. The early
    // clip plays the song's first 80 s, the late one its first 100 s.
    const clips = [musicClip('late', 's1', 3000, 3000), musicClip('early', 's1', 300, 2400)];
    const { entries } = layoutNoteBlocks(songClipsOf(clips, library), FPS, 0.5);
    const shown = entries.map((e) => [e.clipId, e.block.id, e.pinned, e.at]);
    expect(shown).toEqual([
      ['early', 'loose1', false, 300 * 0.5 + 6],
      ['early', 'intro', true, (300 + 30) * 0.5],
      ['early', 'loose2', false, 300 * 0.5 + 6 + 182],
      ['late', 'intro', true, (3000 + 30) * 0.5],
      ['late', 'late', true, (3000 + 2700) * 0.5],
    ]);
  });

  it('an audio offset moves the block; a time outside the clip hides it there', () => {
    const library = [song('s1', [block('before', 5), block('inside', 12), block('after', 40)])];
    const clips = [musicClip('c1', 's1', 100, 600, { audioOffset: 10 })];
    const { entries } = layoutNoteBlocks(songClipsOf(clips, library), FPS, 1);
    expect(entries.map((e) => [e.block.id, e.frame])).toEqual([['inside', 160]]);
  });

  it('draws columns within 800 px of the view, and the kept one wherever it is', () => {
    // The view shows 1800 .. 2000: a column from 828 px ends 1000 px left of it, one at 2800 starts
    // 800 px right of it.
    const library = [song('s1', [0, 827, 828, 2800, 2801].map((x, i) => block(`b${i}`, x / FPS)))];
    const { entries } = layoutNoteBlocks(songClipsOf([musicClip('c1', 's1', 0, 9000)], library), FPS, 1);
    const drawn = entriesInView(entries, 1800, 2000, (e) => e.block.id === 'b0');
    expect(drawn.map((e) => e.block.id)).toEqual(['b0', 'b2', 'b3']);
  });

  it('no lane without a library song; an empty lane is 44 px high', () => {
    const clips = [musicClip('c1', 'gone', 0, 300)];
    expect(layoutNoteBlocks(songClipsOf(clips, []), FPS, 1)).toEqual({ entries: [], height: EMPTY_LANE_H, hasMusic: false });
    expect(layoutNoteBlocks(songClipsOf(clips, [song('gone', [])]), FPS, 1)).toEqual({ entries: [], height: EMPTY_LANE_H, hasMusic: true });
  });
});

describe('song under a frame and note times', () => {
  const lanes = ['a1', 'a2'];
  const laneIndex = (id: string) => lanes.indexOf(id);
  const clips = [
    musicClip('low', 's2', 0, 300, { track: 'a2' }),
    musicClip('top', 's1', 100, 100, { track: 'a1', audioOffset: 4 }),
    musicClip('unnamed', 's3', 400, 100, { musicId: null }),
  ];
  it.each([
    [50, 'low', 50 / FPS],
    [100, 'top', 4],
    [199, 'top', 4 + 99 / FPS],
    [200, 'low', 200 / FPS],
    [300, null, 0],
    [450, null, 0],
  ])('frame %s → %s', (frame, clipId, seconds) => {
    const at = songAtFrame(clips, laneIndex, FPS, frame);
    expect(at?.clip.id ?? null).toBe(clipId);
    if (at) expect(at.seconds).toBeCloseTo(seconds, 9);
  });

  it.each([
    [100, 100, 0, 0],
    [145, 100, 2, 3.5],
    [101, 100, 0, 0.03],
    [90, 100, 0, 0],
  ])('frame %s on a clip at %s with offset %s → %s s', (frame, start, offset, t) => {
    expect(noteTimeAt(frame, start, offset, FPS)).toBe(t);
  });

  it.each([
    ['no candidate near', 150, [], 1, { frame: 150, snapped: false }],
    ['the playhead within 8 px', 155, [160], 1, { frame: 160, snapped: true }],
    ['nearest of two', 150, [145, 152], 1, { frame: 152, snapped: true }],
    ['the later one on a tie', 150, [146, 154], 1, { frame: 154, snapped: true }],
    ['8 / zoom frames at zoom 4', 150, [153], 4, { frame: 150, snapped: false }],
    ['clamped to the clip start', 80, [], 1, { frame: 100, snapped: false }],
    ['clamped to the last frame of the clip', 400, [], 1, { frame: 299, snapped: false }],
  ])('drop: %s', (_name, frame, candidates, zoom, expected) => {
    expect(dropFrame(frame, candidates, zoom, 100, 300)).toEqual(expected);
  });

  it('the active block is the last pinned one at or before the playhead', () => {
    const notes = [block('a', 1), block('b', 3), block('loose', null)];
    const { entries } = layoutNoteBlocks(songClipsOf([musicClip('c1', 's1', 0, 900)], [song('s1', notes)]), FPS, 1);
    expect(activeEntryKey(entries, 10)).toBe(null);
    expect(activeEntryKey(entries, 30)).toBe('c1:a');
    expect(activeEntryKey(entries, 500)).toBe('c1:b');
  });
});
