import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBridge } from '../bridge';
import { recordingHost, type RecordingHost } from '../session/testHost';
import {
  audioRefId,
  audioRefsIn,
  createAudioStore,
  isAudioRef,
  makeAudioRef,
  peaksOf,
  type AudioContexts,
  type AudioStore,
  type DecodedAudio,
} from './audioStore';
import { isAudioFile, mimeForName, mimeOfFile } from './formats';

const MiB = 1024 * 1024;

let host: RecordingHost;
let attached: boolean;
let made: string[];
let revoked: string[];
let contexts: AudioContexts;

function makeStore(): AudioStore {
  const bridge = createBridge({ findHost: () => (attached ? host : null), sleep: async () => {} });
  return createAudioStore({
    bridge,
    hasPageHost: () => false,
    createObjectURL: () => {
      const url = `blob:test/${made.length + 1}`;
      made.push(url);
      return url;
    },
    revokeObjectURL: (url) => void revoked.push(url),
    contexts: () => contexts,
  });
}

function song(name: string, bytes: number | Uint8Array, type = ''): File {
  const data = typeof bytes === 'number' ? new Uint8Array(bytes) : bytes;
  return new File([data as Uint8Array<ArrayBuffer>], name, { type });
}

/** A decoded buffer of the given channels' samples. */
function decoded(channels: number[][], duration = 1): DecodedAudio {
  return {
    length: channels[0].length,
    duration,
    numberOfChannels: channels.length,
    getChannelData: (c) => Float32Array.from(channels[c]),
  };
}

const uploads = () => host.calls.filter((c) => c.cmd.startsWith('audio_') && c.cmd !== 'audio_analyze');

beforeEach(() => {
  attached = true;
  made = [];
  revoked = [];
  contexts = {};
  host = recordingHost({ audio_begin: () => 'u1', audio_end: () => 'a7' });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('audio references', () => {
  it.each([
    { value: '@@AUDIO:@@', ref: false, id: null },
    { value: '@@AUDIO:x@@', ref: true, id: 'x' },
    { value: '@@AUDIO:a12@@', ref: true, id: 'a12' },
    { value: '@@AUDIO:a12', ref: false, id: null },
    { value: 'AUDIO:a12@@', ref: false, id: null },
    { value: 'data:audio/wav;base64,AAAA', ref: false, id: null },
    { value: 42, ref: false, id: null },
    { value: null, ref: false, id: null },
  ])('$value is a reference: $ref', ({ value, ref, id }) => {
    expect(isAudioRef(value)).toBe(ref);
    expect(audioRefId(value)).toBe(id);
  });

  it('makeAudioRef gives back the id it was made of', () => {
    expect(makeAudioRef('a3')).toBe('@@AUDIO:a3@@');
    expect(audioRefId(makeAudioRef('a3'))).toBe('a3');
  });

  it('collects the ids of the music library and the clips, nothing else', () => {
    const document = {
      musicLibrary: [
        { dataUrl: makeAudioRef('a1') },
        { dataUrl: 'data:audio/wav;base64,AAAA' },
        { dataUrl: makeAudioRef('a2') },
        null,
      ],
      clips: {
        c1: { audioData: makeAudioRef('a2') },
        c2: { audioData: makeAudioRef('a3') },
        c3: { audioData: '' },
        c4: { name: makeAudioRef('a9') },
      },
      notes: makeAudioRef('a8'),
    };
    expect([...audioRefsIn(document)]).toEqual(['a1', 'a2', 'a3']);
    expect([...audioRefsIn(null)]).toEqual([]);
    expect([...audioRefsIn({ musicLibrary: 'x', clips: [] })]).toEqual([]);
  });
});

describe('audio files and their types', () => {
  it.each([
    ['a.mp3', 'audio/mpeg'],
    ['a.wav', 'audio/wav'],
    ['a.aif', 'audio/aiff'],
    ['a.aiff', 'audio/aiff'],
    ['a.flac', 'audio/flac'],
    ['a.ogg', 'audio/ogg'],
    ['a.opus', 'audio/ogg'],
    ['a.m4a', 'audio/mp4'],
    ['a.aac', 'audio/aac'],
    ['a.caf', 'audio/x-caf'],
    ['take.WAV', 'audio/wav'],
    ['show.v2.Mp3', 'audio/mpeg'],
    ['take.xyz', null],
    ['wav', null],
  ])('%s has the type %s by its name', (name, type) => {
    expect(mimeForName(name)).toBe(type);
  });

  it.each([
    { file: { name: 'take.WAV', type: '' }, mime: 'audio/wav' },
    { file: { name: 'take.xyz', type: '' }, mime: 'audio/mpeg' },
    { file: { name: 'take.wav', type: 'audio/x-wav' }, mime: 'audio/x-wav' },
    { file: { name: 'take', type: '' }, mime: 'audio/mpeg' },
  ])('a file $file.name of type "$file.type" is stored as $mime', ({ file, mime }) => {
    expect(mimeOfFile(file)).toBe(mime);
  });

  it.each([
    { file: { name: 'a.mp3', type: '' }, audio: true },
    { file: { name: 'A.WAVE', type: '' }, audio: true },
    { file: { name: 'a.oga', type: '' }, audio: true },
    { file: { name: 'a.aifc', type: '' }, audio: true },
    { file: { name: 'noise', type: 'audio/x-something' }, audio: true },
    { file: { name: 'a.txt', type: 'text/plain' }, audio: false },
    { file: { name: 'a.mp3.txt', type: '' }, audio: false },
    { file: { name: 'movie.mp4', type: 'video/mp4' }, audio: false },
  ])('$file.name ($file.type) is an audio file: $audio', ({ file, audio }) => {
    expect(isAudioFile(file)).toBe(audio);
  });

  it('nothing is an audio file', () => {
    expect(isAudioFile(null)).toBe(false);
    expect(isAudioFile(undefined)).toBe(false);
  });
});

describe('storing a song', () => {
  it('uploads 20 MiB in three slices and names it by reference', async () => {
    const bytes = new Uint8Array(20 * MiB);
    bytes[16 * MiB] = 9;
    const stored = await makeStore().storeAudioFile(song('take.WAV', bytes));
    expect(stored).toEqual({ ref: '@@AUDIO:a7@@', mime: 'audio/wav' });
    const sent = uploads().map((c) => c.cmd);
    expect(sent).toEqual(['audio_begin', 'audio_chunk', 'audio_chunk', 'audio_chunk', 'audio_end']);
    expect(uploads()[0].args).toEqual({ mime: 'audio/wav', size: 20 * MiB });
    const slices = uploads().filter((c) => c.cmd === 'audio_chunk');
    expect(slices.map((c) => (c.args as Uint8Array).byteLength)).toEqual([8 * MiB, 8 * MiB, 4 * MiB]);
    expect((slices[2].args as Uint8Array)[0]).toBe(9);
    expect(slices.every((c) => c.headers?.['x-upload'] === 'u1')).toBe(true);
    // Reading 20 MiB through the test DOM's Blob takes about 2 s on a quiet core; a busy
    // machine stretches that past the default 5 s.
  }, 60_000);

  it('without a back end the document carries the song as a data URL', async () => {
    attached = false;
    const stored = await makeStore().storeAudioFile(song('take.xyz', Uint8Array.from([1, 2, 3])));
    expect(stored).toEqual({ ref: 'data:audio/mpeg;base64,AQID', mime: 'audio/mpeg' });
    expect(host.calls).toEqual([]);
  });

  it('an upload without an id says the audio store is unavailable', async () => {
    host.answers.audio_end = () => null;
    await expect(makeStore().storeAudioFile(song('a.mp3', 4))).rejects.toThrow('The audio store is unavailable');
  });

  it("the back end's own upload error reaches the caller unchanged", async () => {
    host.answers.audio_chunk = () => {
      throw 'upload too large';
    };
    await expect(makeStore().storeAudioFile(song('a.mp3', 4))).rejects.toBe('upload too large');
    expect(host.calls.map((c) => c.cmd)).toContain('audio_abort');
  });
});

describe('importing a song', () => {
  it("takes duration and peaks from the back end's analysis", async () => {
    host.answers.audio_analyze = () => ({ duration: 12.5, sampleRate: 48000, channels: 2, peaks: [0.1, 0.5] });
    const file = song('take.wav', 1000);
    const imported = await makeStore().importAudioFile(file);
    expect(imported).toEqual({
      ref: '@@AUDIO:a7@@',
      mime: 'audio/wav',
      url: 'blob:test/1',
      duration: 12.5,
      peaks: [0.1, 0.5],
      size: 1000,
    });
    expect(host.calls.find((c) => c.cmd === 'audio_analyze')?.args).toEqual({ id: 'a7', peaks: 1600 });
  });

  it('decodes in the page when the back end cannot analyse the file', async () => {
    host.answers.audio_analyze = () => null;
    const given: ArrayBuffer[] = [];
    contexts = {
      offline: () => ({
        decodeAudioData: (data: ArrayBuffer) => {
          given.push(data);
          return Promise.resolve(decoded([[0.25, -0.75, 0.5]], 3.2));
        },
      }),
    };
    const imported = await makeStore().importAudioFile(song('song.mp3', Uint8Array.from([7, 7, 7])));
    expect(imported.duration).toBe(3.2);
    expect(imported.peaks.slice(0, 4)).toEqual([0.25, 0.75, 0.5, 0]);
    expect(imported.peaks).toHaveLength(1600);
    expect(new Uint8Array(given[0])).toEqual(Uint8Array.from([7, 7, 7]));
  });

  it('falls back to a realtime context when the offline one fails, and closes it', async () => {
    host.answers.audio_analyze = () => {
      throw 'no audio payload a7';
    };
    let closed = 0;
    contexts = {
      offline: () => ({ decodeAudioData: () => Promise.reject(new Error('offline refused')) }),
      realtime: () => ({
        decodeAudioData: (_data, ok) => void ok?.(decoded([[0.1]], 2)),
        close: () => void (closed += 1),
      }),
    };
    expect((await makeStore().importAudioFile(song('a.ogg', 8))).duration).toBe(2);
    expect(closed).toBe(1);
  });

  it.each([
    {
      name: 'a decoder that fails without an error',
      realtime: { decodeAudioData: (_d: ArrayBuffer, _ok?: unknown, fail?: (e: unknown) => void) => void fail?.(null) },
      error: 'Could not decode the audio',
    },
    {
      name: 'a decoded song without duration',
      realtime: { decodeAudioData: () => Promise.resolve(decoded([[0]], 0)) },
      error: "Could not read the song's duration (damaged file or unsupported format)",
    },
  ])('$name is reported with its text', async ({ realtime, error }) => {
    host.answers.audio_analyze = () => ({ duration: 0, peaks: [] });
    contexts = { realtime: () => ({ ...realtime, close: () => undefined }) };
    await expect(makeStore().importAudioFile(song('a.mp3', 8))).rejects.toThrow(error);
  });
});

describe('peaks decoded in the page', () => {
  it('a 100-sample buffer gives 1,600 columns of which only the first 100 can be non-zero', async () => {
    const peaks = await peaksOf(decoded([Array.from({ length: 100 }, () => 0.5)]));
    expect(peaks).toHaveLength(1600);
    expect(peaks.slice(0, 100).every((p) => p === 0.5)).toBe(true);
    expect(peaks.slice(100).every((p) => p === 0)).toBe(true);
  });

  it('takes the largest of the first two channels, capped at 1, to three decimals', async () => {
    const length = 3200;
    const left = Array.from({ length }, (_, i) => (i < 2 ? -0.12345 : 0));
    const right = Array.from({ length }, (_, i) => (i === 3 ? 0.6789 : i === 5 ? 1.5 : 0));
    const third = Array.from({ length }, () => 0.99);
    const peaks = await peaksOf(decoded([left, right, third]));
    expect(peaks.slice(0, 4)).toEqual([0.123, 0.679, 1, 0]);
  });
});

describe('playable addresses', () => {
  const document = {
    musicLibrary: [{ dataUrl: makeAudioRef('a1') }],
    clips: { c: { audioData: makeAudioRef('a2') } },
  };

  it('fetches each song once, keeps its URL, and reports songs the back end no longer has', async () => {
    host.answers.audio_info = (args) => ((args as { id: string }).id === 'a1' ? { mime: '', size: 3 } : null);
    host.answers.audio_get = () => Uint8Array.from([1, 2, 3]).buffer;
    const audio = makeStore();
    expect(await audio.resolveAudioUrls(document)).toEqual({ urls: { a1: 'blob:test/1' }, missing: ['a2'] });
    const asked = host.calls.length;
    expect(await audio.resolveAudioUrls(document)).toEqual({ urls: { a1: 'blob:test/1' }, missing: ['a2'] });
    expect(host.calls.filter((c) => c.cmd === 'audio_get')).toHaveLength(1);
    expect(host.calls.length).toBe(asked + 1);
  });

  it('a failing fetch counts as missing, never as an error', async () => {
    host.answers.audio_info = () => {
      throw 'audio store poisoned';
    };
    expect(await makeStore().resolveAudioUrls(document)).toEqual({ urls: {}, missing: ['a1', 'a2'] });
  });

  it('revoking forgets a URL at once and releases it after the delay', async () => {
    vi.useFakeTimers();
    host.answers.audio_info = () => ({ mime: 'audio/wav', size: 1 });
    host.answers.audio_get = () => [5];
    const audio = makeStore();
    const first = (await audio.resolveAudioUrls(document)).urls;
    audio.revokeBlobUrls([first.a1]);
    expect(audio.cachedUrl('a1')).toBeUndefined();
    expect(audio.cachedUrl('a2')).toBe(first.a2);
    vi.advanceTimersByTime(2499);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual([first.a1]);
    const again = (await audio.resolveAudioUrls(document)).urls;
    expect(again.a1).not.toBe(first.a1);
    expect(again.a2).toBe(first.a2);
  });
});
