import { describe, expect, it } from 'vitest';
import { formatHms, formatTc, framesToTc, parseTc, tcToFrames } from './timecode';

describe('framesToTc / tcToFrames', () => {
  it.each([
    [90000, 25, { hours: 1, minutes: 0, seconds: 0, frames: 0 }],
    [93079, 25, { hours: 1, minutes: 2, seconds: 3, frames: 4 }],
    [24 * 3600 * 25 + 1, 25, { hours: 24, minutes: 0, seconds: 0, frames: 1 }],
    [-5, 25, { hours: 0, minutes: 0, seconds: 0, frames: 0 }],
    [Number.NaN, 25, { hours: 0, minutes: 0, seconds: 0, frames: 0 }],
    [59.9, 30, { hours: 0, minutes: 0, seconds: 1, frames: 29 }],
    // a fractional rate counts whole frames at the rounded rate
    [30, 29.97, { hours: 0, minutes: 0, seconds: 1, frames: 0 }],
    [31, Number.NaN, { hours: 0, minutes: 0, seconds: 1, frames: 1 }],
    [3, 0, { hours: 0, minutes: 0, seconds: 3, frames: 0 }],
  ])('framesToTc(%d, %d)', (frames, fps, tc) => {
    expect(framesToTc(frames, fps)).toEqual(tc);
  });

  it('converts back to the same frame count', () => {
    for (const frames of [0, 1, 24, 25, 1499, 90000, 2_000_000]) {
      expect(tcToFrames(framesToTc(frames, 25), 25)).toBe(frames);
    }
  });

  it('caps the frame part at the last frame of a second and ignores bad parts', () => {
    expect(tcToFrames({ hours: 0, minutes: 0, seconds: 1, frames: 99 }, 25)).toBe(49);
    expect(tcToFrames({ hours: -1, minutes: Number.NaN, seconds: 2.7, frames: 3 }, 25)).toBe(53);
  });
});

describe('formatTc / formatHms', () => {
  it.each([
    [24 * 3600 * 25 + 1, 25, false, '24:00:00:01'],
    [0, 25, false, '00:00:00:00'],
    [100 * 3600 * 30, 30, false, '100:00:00:00'],
    [1800 + 15, 30, true, '00:01:00;15'],
  ])('formatTc(%d, %d, drop %s) = %s', (frames, fps, drop, text) => {
    expect(formatTc(frames, fps, drop)).toBe(text);
  });

  it('shows hours, minutes and seconds', () => {
    expect(formatHms(93079, 25)).toBe('01:02:03');
  });
});

describe('parseTc', () => {
  it.each([
    ['1:02:03:04', 93079],
    ['90', 2250],
    ['10.5', 255],
    ['01;00;00;10', 90010],
    ['2:03:04', 3079],
    ['  1:00  ', 25],
    ['a:b:c:d', 0],
    ['1:2:3:4:5', 0],
    ['', 0],
  ])('parseTc(%j) at 25 fps = %d', (text, frames) => {
    expect(parseTc(text, 25)).toBe(frames);
  });
});
