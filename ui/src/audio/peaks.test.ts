import { describe, expect, it } from 'vitest';
import { peaksToHex } from './peaks';

describe('peaksToHex', () => {
  it.each([
    ['one column per peak, rounded to sixteenths', [0, 0.5, 1], 900, '08f'],
    ['values out of 0..1 clamped, non-numbers as 0', [-1, 2, Number.NaN, 0.2], 900, '0f03'],
    ['five peaks in two columns: slices 0-1 and 2-4', [0.1, 1, 0.2, 0.3, 0.4], 2, 'f6'],
    ['more columns than peaks: one per peak', [1, 0], 160, 'f0'],
  ])('%s', (_name, peaks, columns, hex) => {
    expect(peaksToHex(peaks, columns)).toBe(hex);
  });

  it('gives null for a missing or empty list', () => {
    expect(peaksToHex([])).toBeNull();
    expect(peaksToHex(null)).toBeNull();
    expect(peaksToHex(undefined)).toBeNull();
  });

  it('reduces 1,800 peaks to 900 digits, each the larger of its pair', () => {
    const peaks = Array.from({ length: 1800 }, (_, i) => (i % 2 === 0 ? (i % 30) / 30 : 0));
    const hex = peaksToHex(peaks);
    expect(hex).toHaveLength(900);
    for (let column = 0; column < 900; column++) {
      const expected = Math.round(Math.max(peaks[2 * column], peaks[2 * column + 1]) * 15).toString(16);
      expect(hex![column]).toBe(expected);
    }
  });

  it('keeps one result per list and column count', () => {
    const peaks = [0, 1, 0, 1];
    expect(peaksToHex(peaks, 2)).toBe('ff');
    expect(peaksToHex(peaks, 4)).toBe('0f0f');
    expect(peaksToHex(peaks, 2)).toBe('ff');
  });
});
