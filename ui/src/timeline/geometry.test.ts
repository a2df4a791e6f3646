import { describe, expect, it } from 'vitest';
import {
  anchoredScroll,
  keptClips,
  keptIndexedClips,
  labelColumnWidth,
  leanCount,
  leanCountIndexed,
  leanModeAfter,
  marqueeHits,
  overlapKeys,
  overlapMarkers,
  rulerStepSeconds,
  rulerTicks,
  selectedPositions,
  startIndex,
  steppedRange,
  timelineFrames,
  wheelZoom,
} from './geometry';

describe('ruler step', () => {
  // Pixels per second at each threshold and just below it.
  const cases: [number, number][] = [
    [0.5, 300],
    [1.99, 300],
    [2, 120],
    [5.99, 120],
    [6, 60],
    [11.99, 60],
    [12, 30],
    [39.99, 30],
    [40, 10],
    [99.99, 10],
    [100, 5],
    [299.99, 5],
    [300, 1],
    [2400, 1],
  ];
  it.each(cases)('%s px/s gives labels every %s s', (pxPerSecond, step) => {
    expect(rulerStepSeconds(pxPerSecond)).toBe(step);
  });

  it('labels majors hh:mm:ss, adds plain seconds from 5 px/s and frame numbers from 14 px/f', () => {
    const range = { x0: 0, x1: 1000 };
    // 4 px/f at 25 fps = 100 px/s: labels every 5 s, plain ticks on the other seconds, frame ticks unlabelled.
    const mid = rulerTicks(4, 25, range, 10_000);
    expect(mid.find((t) => t.frame === 125)).toEqual({ frame: 125, kind: 'major', label: '00:00:05' });
    expect(mid.find((t) => t.frame === 25)?.kind).toBe('second');
    expect(mid.find((t) => t.frame === 3)).toEqual({ frame: 3, kind: 'minor', label: '' });
    // 14 px/f: every frame tick carries its number within the second.
    expect(rulerTicks(14, 25, range, 10_000).find((t) => t.frame === 27)).toEqual({ frame: 27, kind: 'minor', label: '2' });
    // 0.05 px/f at 30 fps = 1.5 px/s: only 5-minute labels, no other ticks.
    const far = rulerTicks(0.05, 30, { x0: 0, x1: 4000 }, 120 * 30 * 100);
    expect(far.every((t) => t.kind === 'major' && (t.frame / 30) % 300 === 0)).toBe(true);
    expect(far[1]).toEqual({ frame: 9000, kind: 'major', label: '00:05:00' });
  });

  it('builds ticks only 600 px around the view', () => {
    const ticks = rulerTicks(4, 30, { x0: 40_000, x1: 41_000 }, 1_000_000);
    expect(ticks[0].frame).toBe((40_000 - 600) / 4);
    expect(ticks[ticks.length - 1].frame).toBe((41_000 + 600) / 4);
  });
});

describe('label column width', () => {
  const cases: [string, string[], number][] = [
    ['no names counts two letters', [], 88],
    ['short names keep the 88 px minimum', ['V1', 'A1'], 88],
    ['four letters reach it', ['Lane'], 88],
    ['the longest name decides', ['V1', 'Backdrop'], 120],
    ['20 letters', ['x'.repeat(20)], 216],
    ['long names stop at 220 px', ['x'.repeat(40)], 220],
  ];
  it.each(cases)('%s', (_name, names, width) => {
    expect(labelColumnWidth(names)).toBe(width);
  });
});

describe('zoom anchoring', () => {
  const base = { from: 4, to: 8, viewWidth: 1288, labelWidth: 88, following: false };
  const cases: [string, Partial<Parameters<typeof anchoredScroll>[0]> & { playhead: number; scrollLeft: number }, number][] = [
    // Playhead at 100 f = 400 px, 300 px into the view: it stays 300 px in at 800 px.
    ['a visible playhead keeps its place', { playhead: 100, scrollLeft: 100 }, 500],
    // 2000 px is past the 1200 px view: the playhead lands in the middle.
    ['an off-screen playhead is centred', { playhead: 500, scrollLeft: 0 }, 4000 - 600],
    ['a playhead left of the view is centred', { playhead: 10, scrollLeft: 2000 }, 0],
    ['a followed playhead is centred', { playhead: 100, scrollLeft: 100, following: true }, 200],
    ['zooming out keeps the screen place too', { playhead: 300, scrollLeft: 1000, from: 4, to: 2 }, 400],
  ];
  it.each(cases)('%s', (_name, z, scroll) => {
    expect(anchoredScroll({ ...base, ...z })).toBe(scroll);
  });

  it('wheel zoom scales by e^(-0.0035 dy), dy clamped to ±60, within 0.05..80', () => {
    expect(wheelZoom(4, 100)).toBeCloseTo(4 * Math.exp(-0.21));
    expect(wheelZoom(4, -30)).toBeCloseTo(4 * Math.exp(0.105));
    expect(wheelZoom(79, -60)).toBe(80);
    expect(wheelZoom(0.051, 60)).toBe(0.05);
  });
});

describe('view range and lean mode', () => {
  it('moves the rendered range only in steps', () => {
    const at = { x0: 0, x1: 1200 };
    expect(steppedRange(at, { x0: 23, x1: 1223 }, 24)).toBe(at);
    expect(steppedRange(at, { x0: 24, x1: 1224 }, 24)).toEqual({ x0: 24, x1: 1224 });
    expect(steppedRange(at, { x0: 100, x1: 1300 }, 120)).toBe(at);
  });

  it('turns lean mode on above 400 clips and keeps it above 300', () => {
    expect(leanModeAfter(false, 400)).toBe(false);
    expect(leanModeAfter(false, 401)).toBe(true);
    expect(leanModeAfter(true, 301)).toBe(true);
    expect(leanModeAfter(true, 300)).toBe(false);
    expect(leanModeAfter(false, 350)).toBe(false);
  });

  it('is 120 s wide when empty and 20 s past the last clip', () => {
    expect(timelineFrames(0, 25)).toBe(3000);
    expect(timelineFrames(5000, 25)).toBe(5500);
    expect(timelineFrames(0, 0)).toBe(3600);
  });
});

describe('lane contents', () => {
  const clip = (id: string, startFrame: number, durationFrames = 10) => ({ id, startFrame, durationFrames });
  const far = (n: number) => Array.from({ length: n }, (_, i) => clip(`s${i}`, 100_000 + i * 20));
  const rules = { zoom: 4, range: { x0: 0, x1: 1000 }, selectedClipId: null, dragging: new Set<string>() };

  it('keeps off-screen selected clips while the lane holds at most 64 of them', () => {
    for (const [n, kept] of [
      [64, 65],
      [65, 1],
    ] as const) {
      const list = [clip('near', 10), ...far(n)];
      const selected = new Set(list.slice(1).map((c) => c.id));
      expect(keptClips(list, { ...rules, selected }).length).toBe(kept);
    }
  });

  it('keeps the selected clip and dragged clips wherever they are', () => {
    const list = [clip('a', 50_000), clip('b', 60_000), clip('c', 70_000)];
    const kept = keptClips(list, { ...rules, selectedClipId: 'a', selected: new Set(), dragging: new Set(['b']) });
    expect(kept.map((c) => c.id)).toEqual(['a', 'b']);
  });

  it('finds through the start index the same clips, in the same order, as a walk of the lane', () => {
    // A lane out of start order, with shared starts, one long clip reaching far right and clips
    // too short to reach the view but for their 6 px minimum.
    let seed = 7;
    const next = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    const lane = Array.from({ length: 400 }, (_, i) => clip(`c${i}`, Math.floor(next() * 6000), 1 + Math.floor(next() * 80)));
    lane.push(clip('long', 100, 4000), clip('same-a', 3000, 5), clip('same-b', 3000, 5), clip('dot', 2990, 0));
    // A lane already in time order takes the index's path without a sort.
    const inOrder = [...lane].sort((a, b) => a.startFrame - b.startFrame);
    const views: [number, number, number][] = [
      [0.05, 0, 1400],
      [0.7, 900, 2300],
      [4, 11_000, 12_400],
      [4, 17_000, 18_400],
      [13.3, 39_000, 40_400],
      [80, 240_000, 241_400],
    ];
    const selections = [new Set<string>(), new Set(['c3', 'c250', 'long']), new Set(lane.map((c) => c.id))];
    for (const [zoom, x0, x1] of views) {
      for (const list of [lane, inOrder]) {
        const index = startIndex(list);
        for (const selected of selections) {
          const rules = { zoom, range: { x0, x1 }, selectedClipId: 'c17', selected, dragging: new Set(['c42', 'gone']) };
          const walked = keptClips(list, rules).map((c) => c.id);
          expect(keptIndexedClips(index, selectedPositions(index, selected), rules).map((c) => c.id)).toEqual(walked);
        }
      }
      const [first, rest] = [lane.slice(0, 150), lane.slice(150)];
      expect(leanCountIndexed([startIndex(first)], rest, zoom, { x0, x1 })).toBe(leanCount(lane, zoom, { x0, x1 }));
    }
  });

  it('marks each overlapping pair over its shared frames', () => {
    expect(overlapMarkers([clip('a', 0, 10), clip('b', 5, 10), clip('c', 30, 5), clip('d', 8, 1)], 4)).toEqual([
      { start: 5, end: 10 },
      { start: 8, end: 9 },
      { start: 8, end: 9 },
    ]);
  });

  it('gives markers over the same frames distinct keys, so a lane leaks no stale marker', () => {
    // d lies inside both a and b: two markers over frames 8..9.
    const markers = overlapMarkers([clip('a', 0, 10), clip('b', 5, 10), clip('d', 8, 1)], 4);
    const keys = overlapKeys(markers);
    expect(new Set(keys).size).toBe(markers.length);
    // Keys follow the frames, not the position in the list: a marker keeps its element when
    // another one comes or goes before it.
    expect(overlapKeys(markers.slice(1))[0]).toBe(keys[1]);
  });

  it('selects by lane band and by clip extent (at least 6 px) in a marquee', () => {
    const clips = [
      { ...clip('a', 10, 1), track: 'v1' },
      { ...clip('b', 10, 1), track: 'v2' },
      { ...clip('c', 100, 1), track: 'v1' },
    ];
    const lanes = [
      { id: 'v1', top: 0, height: 64 },
      { id: 'v2', top: 64, height: 64 },
    ];
    // Clip a spans 40..46 px (one frame is 4 px, drawn 6 px wide).
    expect(marqueeHits(clips, lanes, { left: 45, top: 10, right: 80, bottom: 20 }, 4)).toEqual(['a']);
    expect(marqueeHits(clips, lanes, { left: 0, top: 60, right: 500, bottom: 70 }, 4)).toEqual(['a', 'b', 'c']);
  });
});
