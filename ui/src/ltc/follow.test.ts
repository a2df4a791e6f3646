import { describe, expect, it } from 'vitest';
import { classifyFrame, freshContinuity, pickLtcFolder, type Continuity } from './follow';

describe('pickLtcFolder', () => {
  const folders = (...offsets: number[]) => offsets.map((offsetFrames, i) => ({ id: 'ABCD'[i], offsetFrames }));

  // [offsets, playing, active, absolute frame, expected folder]
  const cases: Array<[string, number[], string | null, string | null, number, string]> = [
    ['the folder whose span holds the frame', [0, 36000, 72000], null, 'A', 37500, 'B'],
    ['below the playing folder: the one reached', [0, 36000, 72000], 'B', 'B', 30000, 'A'],
    ['past a later folder: that one', [0, 36000, 72000], 'B', 'B', 75000, 'C'],
    ['the playing folder stays inside its span', [0, 36000, 72000], 'B', 'A', 40000, 'B'],
    ['equal offsets: the playing one keeps playing', [0, 0, 36000], 'A', 'B', 100, 'A'],
    ['equal offsets: the active one beats one that is neither', [0, 0, 36000], null, 'B', 100, 'B'],
    ['equal offsets, neither playing nor active: the first', [0, 0, 36000], null, 'C', 100, 'A'],
    ['all folders together: the playing one', [500, 500], 'B', 'A', 0, 'B'],
    ['all folders together, none playing: the active one', [500, 500], null, 'B', 9000, 'B'],
    ['below every offset: the earliest', [200, 100, 300], null, 'C', 50, 'B'],
    ['a negative offset counts as 0', [-50, 100], null, 'B', 10, 'A'],
  ];
  it.each(cases)('%s', (_name, offsets, playing, active, frame, expected) => {
    expect(pickLtcFolder(folders(...offsets), playing, active, frame)?.id).toBe(expected);
  });

  it('has nothing to pick without folders', () => {
    expect(pickLtcFolder([], null, null, 0)).toBeNull();
  });
});

describe('classifyFrame', () => {
  it('holds back a frame until the next one confirms it', () => {
    const state = freshContinuity();
    // [ms, label count, verdict] at 25 fps: a frame every 40 ms continues by one.
    const steps: Array<[number, number, Continuity]> = [
      [0, 1000, 'drop'], // the first frame after a start waits
      [40, 1001, 'accept'], // and the second, continuing it, is taken
      [80, 1002, 'accept'],
      [80, 1002, 'accept'], // the same label again
      [120, 5000, 'drop'], // one misread label does not move the show
      [160, 1004, 'accept'], // the timecode went on meanwhile
      [200, 9000, 'drop'], // a jump waits for confirmation
      [240, 9001, 'jump'],
      [800, 9003, 'resume'], // after a pause of the signal, a little further on
      [840, 9004, 'accept'],
      [1500, 9100, 'drop'], // too far for a resume after a pause: a jump to confirm
      [1540, 9101, 'jump'],
    ];
    expect(steps.map(([ms, raw]) => classifyFrame(state, raw, ms, 25))).toEqual(steps.map(([, , v]) => v));
  });
});
