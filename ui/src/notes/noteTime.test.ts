import { describe, expect, it } from 'vitest';
import { formatNoteTime, formatSongTime } from './noteTime';

describe('note time formats', () => {
  it.each([
    [0, '0:00.0', '0:00'],
    [5.04, '0:05.0', '0:05'],
    [65.26, '1:05.3', '1:05'],
    [65.9, '1:05.9', '1:05'],
    [59.96, '1:00.0', '0:59'],
    [600, '10:00.0', '10:00'],
    [3725.55, '62:05.6', '62:05'],
    [-3, '0:00.0', '0:00'],
    [Number.NaN, '0:00.0', '0:00'],
    [Number.POSITIVE_INFINITY, '0:00.0', '0:00'],
  ])('%s s → %s / %s', (seconds, note, song) => {
    expect(formatNoteTime(seconds)).toBe(note);
    expect(formatSongTime(seconds)).toBe(song);
  });
});
