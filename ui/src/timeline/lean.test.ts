import { describe, expect, it } from 'vitest';
import type { Clip } from '../model/types';
import { barAt, barsOf, pressMode } from './LeanClipCanvas';

const clip = (id: string, startFrame: number, durationFrames: number) => ({ id, startFrame, durationFrames }) as Clip;

describe('lean canvas presses', () => {
  // zoom 4: a 3-frame clip is 12 px (always a move), a 10-frame clip 40 px with 4 px edges.
  const cases: [string, number, number, string][] = [
    ['narrow clip, left edge', 3, 100, 'move'],
    ['narrow clip, right edge', 3, 111, 'move'],
    ['wide clip, within 4 px of the left edge', 10, 104, 'resize-l'],
    ['wide clip, 5 px in', 10, 105, 'move'],
    ['wide clip, middle', 10, 120, 'move'],
    ['wide clip, within 4 px of the right edge', 10, 136, 'resize-r'],
  ];
  it.each(cases)('%s', (_name, length, x, mode) => {
    const [bar] = barsOf([clip('a', 25, length)], 4);
    expect(pressMode(bar, x)).toBe(mode);
  });

  it('hits the last-drawn bar, each at least 3 px wide', () => {
    const bars = barsOf([clip('under', 10, 5), clip('over', 12, 5), clip('tiny', 100, 0.25)], 1);
    expect(barAt(bars, 13)?.clip.id).toBe('over');
    expect(barAt(bars, 11)?.clip.id).toBe('under');
    expect(barAt(bars, 102.5)?.clip.id).toBe('tiny');
    expect(barAt(bars, 50)).toBeNull();
  });
});
