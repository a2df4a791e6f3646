// Finding songs in the library by what the list shows of them: the name, the length and the
// file size, so "3:4" or "12.5" find a song as well as a word of its name.

import { formatSongTime } from '../notes/noteTime';
import type { Song } from '../model/types';

/** The file size in MB (1,000,000 bytes) with one decimal, as the list shows it. */
export function sizeMb(bytes: number): string {
  // Rounded in whole tenths first: 950,000 bytes is 1.0 MB, not the 0.9 of 0.95's binary form.
  return (Math.round((Number.isFinite(bytes) && bytes > 0 ? bytes : 0) / 100_000) / 10).toFixed(1);
}

/** Name, length as m:ss, its minutes, its seconds and the size in MB, joined by spaces, lower case. */
export function songSearchText(song: Pick<Song, 'name' | 'duration' | 'size'>): string {
  const whole = Math.floor(Number.isFinite(song.duration) && song.duration > 0 ? song.duration : 0);
  const minutes = Math.floor(whole / 60);
  const seconds = whole % 60;
  return [String(song.name ?? ''), formatSongTime(whole), minutes, seconds, sizeMb(song.size)].join(' ').toLowerCase();
}

/** The songs whose search text holds the trimmed, lower-cased query; all of them for a blank one. */
export function matchingSongs<T extends Pick<Song, 'name' | 'duration' | 'size'>>(songs: readonly T[], query: string): T[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') return [...songs];
  return songs.filter((song) => songSearchText(song).includes(wanted));
}
