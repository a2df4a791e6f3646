import { describe, expect, it } from 'vitest';
import type { MiniLane } from '../types';
import {
  canZoomOut,
  clipAt,
  edgeZone,
  frameAt,
  layout,
  moveMany,
  moveOne,
  parseStoredZoom,
  readStoredZoom,
  rulerLabel,
  rulerStep,
  snap,
  snapRadius,
  storeZoom,
  trimLeft,
  trimRight,
  wheelZoom,
  zoomIn,
  zoneAt,
  zoomOut,
  type DragStart,
  type TimelineGeometry,
} from './geometry';

describe('zoom buttons', () => {
  it.each([
    ['−', 30, 60],
    ['−', 120, 0],
    ['−', 45, 60],
    ['−', 300, 0],
    ['+', 0, 120],
    ['+', 120, 60],
    ['+', 45, 30],
    ['+', 10, 10],
    ['+', 5, 5],
  ])('%s from %d s gives %d s', (button, from, to) => {
    expect(button === '+' ? zoomIn(from) : zoomOut(from)).toBe(to);
  });

  it('"−" is disabled only at the whole folder', () => {
    expect(canZoomOut(0)).toBe(false);
    expect(canZoomOut(10)).toBe(true);
  });
});

describe('stored zoom', () => {
  it.each([
    // An old index into [whole, 120, 60, 30, 20, 10].
    ['0', null, 0],
    ['3', null, 30],
    ['5', null, 10],
    ['6', null, 0],
    ['2.5', null, 0],
    ['45', 'false', 0],
    // Seconds, clamped to 2..3600.
    ['45', 'true', 45],
    ['1', 'true', 2],
    ['9999', 'true', 3600],
    ['0', 'true', 0],
    ['-3', 'true', 0],
    ['abc', 'true', 0],
    [null, null, 0],
  ])('%s with marker %s reads as %d s', (value, marker, seconds) => {
    expect(parseStoredZoom(value, marker)).toBe(seconds);
  });

  it('is written as seconds with the marker and read back', () => {
    const items = new Map<string, string>();
    const storage = { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
    storeZoom(storage, 37.5);
    expect(Object.fromEntries(items)).toEqual({ 'orvl.mini.zoom': '37.5', 'orvl.mini.zoom.s': 'true' });
    expect(readStoredZoom(storage)).toBe(37.5);
  });
});

describe('wheel zoom', () => {
  // The whole folder spans 60 s at 25 fps.
  it.each([
    [0, -60, 48.6],
    [30, 60, 37],
    [30, 1000, 37], // the delta is clamped to ±60
    [58, 60, 0], // 98 % of the whole folder or more: the whole folder
    [2.1, -60, 2],
  ])('from %d s with dy %d gives %d s', (seconds, dy, want) => {
    expect(wheelZoom(seconds, 60 * 25, 25, dy)).toBe(want);
  });
});

describe('layout', () => {
  const base = { width: 1000, height: 400, dpr: 2, fontSize: 10, fps: 25, laneCount: 2, contentEnd: 0, zoom: 0, pan: null, playhead: 0 };

  it('shows the whole folder from 0 with two seconds after the last clip, at least ten seconds', () => {
    expect(layout(base)).toMatchObject({ labelW: 64, rulerH: 29, laneH: (400 - 29) / 2, fit: 250, viewStart: 0 });
    const long = layout({ ...base, contentEnd: 1000 });
    expect(long.span).toBe(1050);
    expect(long.ppf).toBeCloseTo((1000 - 64) / 1050);
  });

  it('follows the playhead when zoomed, never starting more than a second before 0', () => {
    expect(layout({ ...base, zoom: 10, playhead: 1000 }).viewStart).toBe(1000 - 125);
    expect(layout({ ...base, zoom: 10, playhead: 0 }).viewStart).toBe(-25);
    expect(layout({ ...base, zoom: 10, playhead: 1000, pan: 300 }).viewStart).toBe(300);
    expect(layout({ ...base, zoom: 10, pan: -500 }).viewStart).toBe(-25);
  });

  it('turns an x into a frame, the label column counting as the view start', () => {
    const g = { labelW: 64, ppf: 2, viewStart: 100 };
    expect(frameAt(g, 64 + 21)).toBe(111);
    expect(frameAt(g, 10)).toBe(100);
    expect(frameAt({ ...g, viewStart: -25 }, 64)).toBe(0);
  });
});

describe('ruler', () => {
  it.each([
    // px per frame, font size (device pixels): the first step at least 4.6 font sizes apart
    [4, 10, 1],
    [1, 10, 2],
    [0.2, 10, 10],
    [0.001, 10, 1200],
  ])('at %d px per frame and font %d steps %d s', (ppf, s, step) => {
    expect(rulerStep(ppf, 25, s)).toBe(step);
  });

  it.each([
    [0, '00:00'],
    [75.9, '01:15'],
    [3599, '59:59'],
    [3600, '01:00:00'],
    [45296, '12:34:56'],
  ])('labels %d s as %s', (seconds, label) => {
    expect(rulerLabel(seconds)).toBe(label);
  });
});

describe('hit tests', () => {
  const geom = {
    clips: [
      { id: 'under', x: 100, y: 30, w: 200, h: 40, lane: 0 },
      { id: 'over', x: 250, y: 30, w: 100, h: 40, lane: 0 },
    ],
  } as unknown as TimelineGeometry;

  it('finds the topmost clip, the one drawn last', () => {
    expect(clipAt(geom, 275, 50)?.id).toBe('over');
    expect(clipAt(geom, 150, 50)?.id).toBe('under');
    expect(clipAt(geom, 150, 90)).toBeNull();
  });

  it.each([
    [101, 'l'],
    [106, 'l'],
    [150, 'move'],
    [294, 'r'],
  ] as const)('at x %d a 200 px clip is grabbed by zone %s', (x, zone) => {
    expect(zoneAt(geom.clips[0], x, 10, 1)).toBe(zone);
  });
});

describe('clip edge zone', () => {
  it.each([
    // width, font size, ratio: min(width / 3, max(6, 0.45 × font × ratio))
    [300, 14, 1, 6.3],
    [300, 10, 1, 6],
    [300, 20, 2, 18],
    [12, 14, 1, 4],
    [30, 20, 2, 10],
  ])('width %d, font %d, ratio %d: %d device pixels', (width, font, dpr, zone) => {
    expect(edgeZone(width, font, dpr)).toBeCloseTo(zone);
  });
});

describe('snapping', () => {
  it.each([
    [2, 4],
    [0.5, 16],
    [8, 1],
    [16, 1],
  ])('radius at %d px per frame is %d frames', (ppf, radius) => {
    expect(snapRadius(ppf)).toBe(radius);
  });

  it.each([
    [100, [90, 103], 4, 103],
    [100, [96, 104], 4, 104], // a tie: the later target wins
    [100, [104, 96], 4, 96],
    [100, [110], 4, null],
    [100, [102.6], 4, 103], // rounded
  ])('%d to %j within %d gives %s', (value, targets, radius, want) => {
    expect(snap(value, targets, radius)).toBe(want);
  });
});

describe('moves and trims', () => {
  const lanes: MiniLane[] = [
    { id: 'v1', n: 'V1', k: 'v', lk: false },
    { id: 'v2', n: 'V2', k: 'v', lk: false },
    { id: 'v3', n: 'V3', k: 'v', lk: true },
    { id: 'a1', n: 'A1', k: 'a', lk: false },
    { id: 'a2', n: 'A2', k: 'a', lk: false },
  ];
  const cue = (id: string, start: number, lane: number, dur = 50): DragStart => ({ id, start, dur, lane, ao: 0, music: false });
  const song = (id: string, start: number, lane: number, ao: number): DragStart => ({ id, start, dur: 500, lane, ao, music: true });
  const free = { lanes, pointerLane: -1, targets: [] as number[], radius: 4 };

  it('moves one clip, snapping its start first, else its end, never before 0', () => {
    expect(moveOne(cue('c', 100, 0), 37.4, free).start).toBe(137);
    expect(moveOne(cue('c', 100, 0), 37, { ...free, targets: [140] }).start).toBe(140);
    expect(moveOne(cue('c', 100, 0), 37, { ...free, targets: [190] }).start).toBe(140);
    expect(moveOne(cue('c', 100, 0), -500, free).start).toBe(0);
    expect(moveOne(cue('c', 3, 0), -1, { ...free, targets: [49] }).start).toBe(0);
  });

  it.each([
    ['a cue to another video lane', cue('c', 0, 0), 1, 1],
    ['a cue onto a locked lane', cue('c', 0, 0), 2, 0],
    ['a cue onto an audio lane', cue('c', 0, 0), 3, 0],
    ['a song to another audio lane', song('s', 0, 3, 0), 4, 4],
    ['a song onto a video lane', song('s', 0, 3, 0), 1, 3],
    ['outside the lanes', cue('c', 0, 1), -1, 1],
  ])('moves %s only when the lane fits', (_name, clip, pointerLane, lane) => {
    expect(moveOne(clip, 0, { ...free, pointerLane }).lane).toBe(lane);
  });

  it('moves several clips by one delta that keeps them all at 0 or later, without snapping', () => {
    const set = [cue('a', 100, 0), cue('b', 30, 1)];
    const out = moveMany(set, set[0], -80.4, { ...free, targets: [20, 69] });
    expect([out.get('a')?.start, out.get('b')?.start]).toEqual([70, 0]);
  });

  it('shifts lanes among the lanes of each kind, clamped so every clip stays among its own', () => {
    const set = [cue('a', 0, 0), cue('b', 0, 1), song('s', 0, 3, 0)];
    // One video lane down: 'a' to V2, 'b' would land on the locked V3 and stays, the song to A2.
    const down = moveMany(set, set[0], 0, { ...free, pointerLane: 1 });
    expect([down.get('a')?.lane, down.get('b')?.lane, down.get('s')?.lane]).toEqual([1, 1, 4]);
    // Two down is clamped to one: the song has only one audio lane below it.
    const far = moveMany(set, set[0], 0, { ...free, pointerLane: 2 });
    expect([far.get('a')?.lane, far.get('b')?.lane, far.get('s')?.lane]).toEqual([1, 1, 4]);
    // The pointer on a lane of the other kind: no shift.
    const other = moveMany(set, set[0], 0, { ...free, pointerLane: 4 });
    expect([other.get('a')?.lane, other.get('b')?.lane, other.get('s')?.lane]).toEqual([0, 1, 3]);
  });

  it('trims the right edge: one clip snaps its end, several change their lengths, at least one frame', () => {
    expect(trimRight(cue('c', 100, 0), 10.4, true, free).dur).toBe(60);
    expect(trimRight(cue('c', 100, 0), 8, true, { ...free, targets: [160] }).dur).toBe(60);
    expect(trimRight(cue('c', 100, 0), -500, true, free).dur).toBe(1);
    expect(trimRight(cue('c', 100, 0), 8, false, { ...free, targets: [160] }).dur).toBe(58);
    expect(trimRight(cue('c', 100, 0), -500, false, free).dur).toBe(1);
  });

  it.each([
    ['a cue moved right', cue('c', 100, 0), 20, true, [], { start: 120, dur: 30, ao: 0 }],
    ['a cue past its end', cue('c', 100, 0), 200, true, [], { start: 149, dur: 1, ao: 0 }],
    ['a cue before 0', cue('c', 100, 0), -200, true, [], { start: 0, dur: 150, ao: 0 }],
    ['one cue snapping', cue('c', 100, 0), 18, true, [120], { start: 120, dur: 30, ao: 0 }],
    ['several, not snapping', cue('c', 100, 0), 18, false, [120], { start: 118, dur: 32, ao: 0 }],
    // A song 2 s into its audio may open back to its beginning (50 frames at 25 fps), no further.
    ['a song opened to its beginning', song('s', 100, 3, 2), -80, true, [], { start: 50, dur: 550, ao: 0 }],
    ['a song cut later', song('s', 100, 3, 2), 25, true, [], { start: 125, dur: 475, ao: 3 }],
  ])('trims the left edge: %s', (_name, clip, delta, one, targets, want) => {
    const got = trimLeft(clip, delta, one, 25, { targets, radius: 4 });
    expect({ start: got.start, dur: got.dur, ao: got.ao }).toEqual(want);
  });
});
