import { describe, expect, it } from 'vitest';
import type { SongNoteBlock } from '../../model/types';
import {
  clipBarPeaks,
  clipPeakSlice,
  deviceColumns,
  fakePeaks,
  noteMarks,
  overviewSuffices,
  peaksPath,
  playedShare,
  waveColumns,
  waveWindow,
  windowMoved,
  type ColumnSources,
} from './wave';

const bars = (path: string): number => (path.match(/M/g) ?? []).length;

describe('peaksPath', () => {
  it.each([
    ['no peaks', [], 100, 0],
    ['no width', [0.5], 0, 0],
    ['negative width', [0.5], -5, 0],
    ['at least 8 bars', [0.5], 10, 8],
    ['one bar per step', [0.5, 0.2], 300, 100],
    ['at most 700 bars', [0.5], 30000, 700],
  ])('%s', (_name, peaks, width, count) => {
    const path = peaksPath(peaks, width, 40);
    expect(bars(path)).toBe(count);
    if (count === 0) expect(path).toBe('');
  });

  it('writes every coordinate with one decimal, centred, each bar the largest peak of its share', () => {
    expect(peaksPath([0.5], 10, 10).startsWith('M0.6 2.7L0.6 7.3M1.9 2.7L1.9 7.3')).toBe(true);
    const path = peaksPath([0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 24, 100);
    for (const n of path.match(/-?[\d.]+/g) ?? []) expect(n).toMatch(/^\d+\.\d$/);
    // The first bar holds the 1 of entries 0..1; the others are flat, never thinner than 0.4.
    expect(path.startsWith('M1.5 4.0L1.5 96.0M4.5 49.6L4.5 50.4')).toBe(true);
  });
});

describe('fakePeaks', () => {
  it('gives the same list for the same seed, another for another seed, inside the bounds', () => {
    const a = fakePeaks(107, 240, 0.12, 0.95);
    expect(a).toEqual(fakePeaks(107, 240, 0.12, 0.95));
    expect(a).not.toEqual(fakePeaks(108, 240, 0.12, 0.95));
    expect(a).toHaveLength(240);
    for (const v of a) {
      expect(v).toBeGreaterThanOrEqual(0.12);
      expect(v).toBeLessThanOrEqual(0.95);
    }
    expect(fakePeaks(5, 1, 0, 1).every(Number.isFinite)).toBe(true);
  });
});

describe('the peak slice of a music clip', () => {
  const song = Array.from({ length: 100 }, (_, i) => i / 100);
  it.each([
    ['offset 2 s, 3 s long', 2, 3, 10, 30, 0.2, 0],
    ['running past the end is padded with zeros', 8, 4, 10, 40, 0.8, 20],
    ['an offset past the end gives zeros only', 12, 2, 10, 20, 0, 20],
    ['without a song length the whole list', 3, 1, null, 100, 0, 0],
  ])('%s', (_name, offset, seconds, duration, length, first, zeros) => {
    const slice = clipPeakSlice(song, offset, seconds, duration);
    expect(slice).toHaveLength(length);
    expect(slice[0]).toBe(first);
    if (zeros > 0) expect(slice.slice(-zeros).every((v) => v === 0)).toBe(true);
  });

  it('adds at most 20,000 zeros', () => {
    expect(clipPeakSlice([0.5, 0.5], 0, 100000, 1)).toHaveLength(20002);
  });

  it('bars of a clip: its slice at the fps, or made-up peaks seeded by its start and length', () => {
    const clip = { startFrame: 50, durationFrames: 75, peaks: song, audioOffset: 2, audioDuration: 10 };
    expect(clipBarPeaks(clip, 25)).toEqual(clipPeakSlice(song, 2, 3, 10));
    expect(clipBarPeaks({ ...clip, peaks: null }, 25)).toEqual(fakePeaks(132, 240, 0.12, 0.95));
    expect(clipBarPeaks({ ...clip, peaks: [] }, 25)).toEqual(fakePeaks(132, 240, 0.12, 0.95));
  });
});

describe('overview or detail', () => {
  // A window 1,000 pixels wide; detail replaces the overview once a second spans more than 266⅔ px
  // at a pixel ratio of 1, half that at 2.
  it.each([
    [1, 200, true],
    [1, 266, true],
    [1, 268, false],
    [1, 2000, false],
    [2, 133, true],
    [2, 134, false],
  ])('ratio %d, %d px a second: overview suffices = %s', (ratio, pixelsPerSecond, suffices) => {
    expect(overviewSuffices(1000, pixelsPerSecond, deviceColumns(1000, ratio))).toBe(suffices);
  });

  it('never asks for more than 16,000 device columns, nor fewer than 1', () => {
    expect(deviceColumns(20000, 2)).toBe(16000);
    expect(deviceColumns(0, 1)).toBe(1);
  });
});

describe('the drawn window', () => {
  it('covers the view with a margin, clamped to the clip, and moves only by half the margin', () => {
    // View 0..1000 of a scroll area 1000 wide (margin 500); the clip starts at 2000 and is 5000 wide.
    const win = waveWindow(0, 1000, -2000, 5000, 1000);
    expect(win).toEqual({ x0: 1500, x1: 3500, width: 5000, margin: 500 });
    expect(waveWindow(0, 300, 100, 1000, 300)).toMatchObject({ x0: 0, x1: 400, margin: 200 });
    expect(windowMoved(null, win)).toBe(true);
    expect(windowMoved(win, waveWindow(0, 1000, -2249, 5000, 1000))).toBe(false);
    expect(windowMoved(win, waveWindow(0, 1000, -2250, 5000, 1000))).toBe(true);
    expect(windowMoved(win, { ...win, width: 5001 })).toBe(true);
  });
});

describe('waveColumns', () => {
  const overview = { rate: 200, n: 400, data: new Uint8Array(1200) };
  for (let i = 0; i < 400; i += 1) {
    overview.data[i * 3] = (256 - 64) & 0xff; // −64/127
    overview.data[i * 3 + 1] = 127;
    overview.data[i * 3 + 2] = 51;
  }
  const base: ColumnSources = {
    offset: 0.5,
    x0: 0,
    columns: 4,
    pixelsPerSecond: 400,
    ratio: 1,
    duration: 2,
    detail: null,
    wanted: [0.5, 0.51],
    overview,
    peaks: [0.25, 0.5, 0.75, 1],
  };
  const column = (values: Float32Array, j: number) =>
    Array.from(values.slice(j * 3, j * 3 + 3), (v) => Math.round(v * 1000) / 1000);

  it('reads the detail only when its range and column count are the ones wanted', () => {
    const bytes = new Uint8Array([256 - 127, 10, 255, 0, 127, 0, 0, 0, 0, 0, 0, 0]);
    const detail = { t0: 0.5, t1: 0.51, columns: 4, bytes };
    const withDetail = waveColumns({ ...base, detail });
    expect(column(withDetail, 0)).toEqual([-1, 0.079, 1]);
    expect(column(withDetail, 1)).toEqual([0, 1, 0]);
    expect(Number.isNaN(withDetail[6])).toBe(true); // max ≤ min: not drawn
    const stale = waveColumns({ ...base, detail: { ...detail, t0: 0.4 } });
    expect(column(stale, 0)).toEqual([-0.504, 1, 0.2]);
    expect(column(waveColumns({ ...base, detail: { ...detail, columns: 3 } }), 0)).toEqual([-0.504, 1, 0.2]);
  });

  it('falls back to the peak list and stops at the song end', () => {
    const values = waveColumns({ ...base, overview: null, offset: 1.5, pixelsPerSecond: 1, columns: 4 });
    expect(column(values, 0)).toEqual([-1, 1, 0.55]); // t = 1.5 of 2 s: the last of 4 peaks
    expect(Number.isNaN(values[3])).toBe(true); // t = 2.5, past the song
    const beyond = waveColumns({ ...base, offset: 3 });
    expect(beyond.every(Number.isNaN)).toBe(true);
  });
});

describe('noteMarks', () => {
  const block = (t: number | null, text: string, children: [number | null, string][] = []): SongNoteBlock => ({
    id: text,
    t,
    text,
    children: children.map(([ct, ctext], i) => ({ id: `${text}${i}`, t: ct, text: ctext })),
  });

  it('places blocks and items by song time, drops those outside, and shows "•" where flags crowd', () => {
    // 25 fps at zoom 2: 50 px a second; the clip starts 10 s into the song and is 400 px wide.
    const notes = [
      block(12, 'Verse', [[11, 'in'], [12.3, ''], [null, 'loose']]),
      block(9, 'Before'),
      block(19, 'After'),
      block(13, ''),
    ];
    const marks = noteMarks(notes, 10, 25, 2, 400);
    expect(marks.map((m) => [m.kind, Math.round(m.x * 1000) / 1000, m.text, m.label])).toEqual([
      ['item', 50, 'Verse › in', 'Verse › in'],
      ['block', 100, 'Verse', '•'],
      ['item', 115, 'Verse', 'Verse'],
      ['block', 150, '', ''],
    ]);
    expect(marks.map((m) => Math.round(m.maxWidth))).toEqual([47, 12, 32, 160]);
  });
});

describe('playedShare', () => {
  it.each([
    [0, 100, 50, 0],
    [150, 100, 50, 1],
    [125, 100, 50, 0.5],
    [100.01, 100, 3, 0.003],
    [10, 10, 0, 0],
  ])('frame %d of a clip at %d, %d long: %d', (frame, start, length, share) => {
    expect(playedShare(frame, start, length)).toBe(share);
  });
});
