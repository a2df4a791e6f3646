import { describe, expect, it } from 'vitest';
import type { DecodedAudio } from '../audio';
import { createWaveCache, waveColumnsOf, type WaveDeps, type WaveSong } from './waveCache';

/** A decoded song: `channels` of samples at `sampleRate`. */
function decoded(channels: number[][], sampleRate: number): DecodedAudio & { sampleRate: number } {
  return {
    length: channels[0].length,
    duration: channels[0].length / sampleRate,
    numberOfChannels: channels.length,
    sampleRate,
    getChannelData: (c: number) => Float32Array.from(channels[c]),
  };
}

interface Fake extends WaveDeps {
  calls: string[];
}

/** A back end that answers `audio_wave` with `wave` (or fails) and a decoder that gives `audio`. */
function fakeDeps(opts: { wave?: (cols: number) => Uint8Array | null; decodeFails?: number } = {}): Fake {
  let decodeFails = opts.decodeFails ?? 0;
  const calls: string[] = [];
  return {
    calls,
    audioWave: async (id, t0, t1, cols) => {
      calls.push(`wave ${id} ${t0} ${t1} ${cols}`);
      await Promise.resolve();
      return opts.wave ? opts.wave(cols) : null;
    },
    audioGet: async (id) => {
      calls.push(`get ${id}`);
      return { bytes: new Uint8Array([1, 2, 3]), mime: 'audio/ogg', size: 3 };
    },
    fetchBytes: async (url) => {
      calls.push(`fetch ${url}`);
      return new Uint8Array([1]).buffer;
    },
    decode: async () => {
      calls.push('decode');
      if (decodeFails > 0) {
        decodeFails -= 1;
        throw new Error('cannot decode');
      }
      return decoded([[0.5, -0.5, 0.25, 0.25]], 400);
    },
    nextTurn: async () => undefined,
  };
}

const song = (fields: Partial<WaveSong> = {}): WaveSong => ({ id: 's1', duration: 1.5, dataUrl: '@@AUDIO:abc@@', ...fields });

describe('the waveform cache', () => {
  it('shares one pending request among concurrent callers and keeps the result', async () => {
    const deps = fakeDeps({ wave: (cols) => new Uint8Array(cols * 3).fill(7) });
    const cache = createWaveCache(deps);
    expect(cache.cachedWaveOverview(song())).toBeNull();
    // Another library entry of the same stored bytes shares the key.
    const [a, b] = await Promise.all([cache.waveOverview(song()), cache.waveOverview(song({ id: 's2' }))]);
    expect(deps.calls).toEqual(['wave abc 0 1.5 300']);
    expect(a).toBe(b);
    expect(a).toMatchObject({ rate: 200, n: 300 });
    expect(cache.cachedWaveOverview(song())).toBe(a);
    expect(await cache.waveOverview(song())).toBe(a);
    expect(deps.calls).toHaveLength(1);
  });

  it('decodes in the page when the back end gives nothing, and tries again after a failure', async () => {
    const deps = fakeDeps({ decodeFails: 1 });
    const cache = createWaveCache(deps);
    expect(await cache.waveOverview(song())).toBeNull();
    expect(cache.cachedWaveOverview(song())).toBeNull();
    const second = await cache.waveOverview(song());
    expect(second).toMatchObject({ rate: 200, n: 2 });
    expect(deps.calls).toEqual(['wave abc 0 1.5 300', 'get abc', 'decode', 'wave abc 0 1.5 300', 'get abc', 'decode']);
  });

  it('keys songs without a stored reference by their id and reads their own URL', async () => {
    const deps = fakeDeps();
    const cache = createWaveCache(deps);
    const local = song({ dataUrl: 'data:audio/ogg;base64,AA==' });
    expect(await cache.waveOverview(local)).toMatchObject({ n: 2 });
    expect(await cache.waveOverview(song({ id: 'u', dataUrl: null, url: 'blob:x' }))).toMatchObject({ n: 2 });
    expect(deps.calls).toEqual(['fetch data:audio/ogg;base64,AA==', 'decode', 'fetch blob:x', 'decode']);
  });

  it('asks nothing for a song without a length; detail only for stored songs', async () => {
    const deps = fakeDeps({ wave: () => new Uint8Array([1, 2, 3]) });
    const cache = createWaveCache(deps);
    expect(await cache.waveOverview(song({ duration: 0 }))).toBeNull();
    expect(await cache.waveDetail(song({ dataUrl: null }), 0, 1, 10)).toBeNull();
    expect(deps.calls).toEqual([]);
    expect(await cache.waveDetail(song(), 2.5, 3, 800)).toEqual(new Uint8Array([1, 2, 3]));
    expect(deps.calls).toEqual(['wave abc 2.5 3 800']);
  });
});

describe('waveColumnsOf', () => {
  it('mixes two channels into columns of sampleRate / 200 samples; samples past ±1 never wrap', async () => {
    // 1,000 Hz: 5 samples a column; 12 samples make 3 columns, the last one short.
    const left = [1, 1, -1, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 2, 2];
    const right = [1, -1, -1, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 2, 2];
    const overview = await waveColumnsOf(decoded([left, right], 1000), 1000);
    expect(overview.n).toBe(3);
    const signed = (b: number) => (b > 127 ? b - 256 : b);
    const columns = [0, 1, 2].map((i) => [
      signed(overview.data[i * 3]),
      signed(overview.data[i * 3 + 1]),
      overview.data[i * 3 + 2],
    ]);
    expect(columns).toEqual([
      [-127, 127, Math.round(Math.sqrt(2 / 5) * 255)],
      [64, 64, 128],
      [127, 127, 255],
    ]);
  });
});
