// The songs' waveform overviews and detail reads.
import type { Song } from '../model/types';

/** A song's overview: `rate` columns per second, `n` columns, 3 bytes per column (min, max, rms). */
export interface WaveOverview {
  rate: number;
  n: number;
  data: Uint8Array;
}

export async function waveOverview(_song: Song): Promise<WaveOverview | null> {
  return null;
}

export function cachedWaveOverview(_song: Song): WaveOverview | null {
  return null;
}

export async function waveDetail(_song: Song, _t0: number, _t1: number, _columns: number): Promise<Uint8Array | null> {
  return null;
}
