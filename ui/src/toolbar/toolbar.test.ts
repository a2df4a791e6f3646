import { describe, expect, it } from 'vitest';
import { emptyMap, makeClip, type Clip, type ClipMap } from '../model';
import {
  cueStarts,
  nextCueFrame,
  offsetFromText,
  previousCueFrame,
  sliderFromZoom,
  wheelLaneHeight,
  wheelZoom,
  zoomFromSlider,
} from './toolbar';

function clipsOf(list: Array<{ folder: string; start: number; hidden?: true }>): ClipMap {
  const clips = emptyMap<Clip>();
  for (const { folder, start, hidden } of list) {
    const clip = { ...makeClip('cue', 'track', start, 10, '#ffffff', 'c'), folderId: folder, ...(hidden ? { hidden } : {}) };
    clips[clip.id] = clip;
  }
  return clips;
}

describe('OFFSET text', () => {
  it.each<[string, number, number]>([
    ['00:00:10:00', 25, 250],
    ['1:00', 25, 25],
    ['00:01:00:00', 29.97, 1800],
    ['', 25, 0],
  ])('%s at %s fps stores %s frames', (text, fps, frames) => {
    expect(offsetFromText(text, fps)).toBe(frames);
  });
});

describe('LANE W logarithmic scale', () => {
  it.each<[number, number]>([
    [0, 0.05],
    [500, 2],
    [1000, 80],
  ])('position %s gives zoom %s', (position, zoom) => {
    expect(zoomFromSlider(position)).toBeCloseTo(zoom, 9);
  });

  it('maps a zoom back to the position that gives it', () => {
    for (const position of [0, 137, 500, 999, 1000]) expect(sliderFromZoom(zoomFromSlider(position))).toBe(position);
  });

  it('keeps wheel zoom and lane height inside their ranges and counts line deltas as 16 px', () => {
    expect(wheelZoom(80, -1000)).toBe(80);
    expect(wheelZoom(0.05, 1000)).toBe(0.05);
    // One line down is the same step as 16 px down, and a huge delta is one 60 px step.
    expect(wheelZoom(4, 1, 1)).toBeCloseTo(wheelZoom(4, 16), 12);
    expect(wheelZoom(4, 5000)).toBeCloseTo(4 * Math.exp(-60 * 0.0035), 12);
    expect(wheelLaneHeight(64, 40)).toBe(54);
    expect(wheelLaneHeight(40, 400)).toBe(36);
    expect(wheelLaneHeight(190, -400)).toBe(200);
  });
});

describe('previous and next cue', () => {
  const clips = clipsOf([
    { folder: 'a', start: 500 },
    { folder: 'a', start: 100 },
    { folder: 'a', start: 300, hidden: true },
    { folder: 'b', start: 50 },
  ]);
  const starts = cueStarts(clips, 'a');

  it('steps over the active folder’s visible clips in time order', () => {
    expect(starts).toEqual([100, 500]);
  });

  it.each<[string, number, number]>([
    ['before every clip seeks 0', 40, 0],
    ['just after a start skips back past it', 101, 0],
    ['between clips goes to the earlier one', 300, 100],
    ['after the last clip goes to it', 900, 500],
  ])('previous %s', (_name, current, target) => {
    expect(previousCueFrame(starts, current)).toBe(target);
  });

  it.each<[string, number, number | null]>([
    ['before every clip goes to the first', 0, 100],
    ['a frame before a start skips it', 99, 500],
    ['after the last clip does nothing', 500, null],
  ])('next %s', (_name, current, target) => {
    expect(nextCueFrame(starts, current)).toBe(target);
  });
});
