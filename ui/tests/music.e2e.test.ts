// End to end: songs imported as the music library imports them, through the page's bridge into
// the real back end (orvtime-headless), and their waveform overviews. Files are made with sox.
// Node has no audio decoder: the page's decoder is a stand-in that records what it was given
// and answers with a tone, which is enough to tell where an overview came from.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { audioRefId, createAudioStore, type DecodedAudio } from '../src/audio/audioStore';
import { createBridge, type Bridge } from '../src/bridge';
import { importSongFiles } from '../src/music/libraryImport';
import { createWaveCache } from '../src/music/waveCache';
import { freshStore, store } from '../src/store/testKit';
import { headlessBinary, headlessMissing, startHeadless, type HeadlessHost } from './headless-host';

function soxMissing(): string | null {
  try {
    execFileSync('sox', ['--version'], { stdio: 'ignore' });
    return null;
  } catch {
    return 'sox is not installed';
  }
}
const why = headlessMissing ?? soxMissing();
if (why !== null) console.warn(`music end-to-end tests skipped: ${why}`);

const DECODED_RATE = 11025;

/** One second of a full-scale square wave, as the page decoder's stand-in gives it. */
function decodedTone(): DecodedAudio & { sampleRate: number } {
  const data = new Float32Array(DECODED_RATE).map((_, i) => (Math.floor(i / 50) % 2 === 0 ? 1 : -1));
  return { length: data.length, duration: 1, numberOfChannels: 1, sampleRate: DECODED_RATE, getChannelData: () => data };
}

let host: HeadlessHost | null = null;
let dir = '';
beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), 'orv-music-e2e-'));
  freshStore();
});
afterEach(async () => {
  await host?.close();
  host = null;
  rmSync(dir, { recursive: true, force: true });
});

/** A file of `seconds` of a 440 Hz tone in the format its name's extension says. */
function soxFile(name: string, seconds: number): File {
  const path = join(dir, name);
  execFileSync('sox', ['-n', '-r', '44100', '-c', '2', path, 'synth', String(seconds), 'sine', '440', 'vol', '0.5']);
  return new File([readFileSync(path)], name);
}

/** The page's import and waveform cache over a fresh back end; `decoded` lists what the page decoded. */
async function page() {
  // The host's home is new for each test, and with it GStreamer's plugin registry: its first
  // song would scan every plugin first, tens of seconds on a loaded machine. The tests of one
  // run share a registry instead, as an operator's machine keeps one.
  const backEnd = startHeadless(headlessBinary, { GST_REGISTRY: join(tmpdir(), 'orv-ui-music-gst-registry.bin') });
  host = backEnd;
  const bridge: Bridge = createBridge({ findHost: () => backEnd, sleep: async () => {} });
  expect(await bridge.whenReady()).toBe(true);
  const decoded: Uint8Array[] = [];
  const decode = async (bytes: ArrayBuffer): Promise<DecodedAudio> => {
    decoded.push(new Uint8Array(bytes.slice(0)));
    return decodedTone();
  };
  const audio = createAudioStore({
    bridge,
    hasPageHost: () => true,
    createObjectURL: () => `blob:test/${decoded.length}`,
    revokeObjectURL: () => {},
    contexts: () => ({ offline: () => ({ decodeAudioData: decode }) }),
  });
  const waves = createWaveCache({
    audioWave: async (id, t0, t1, cols) => bridge.audioWave(id, t0, t1, cols),
    audioGet: (id) => bridge.audioGet(id),
    fetchBytes: async () => {
      throw new Error('songs of the desktop app are fetched from the back end');
    },
    decode,
    nextTurn: async () => {},
  });
  const alerts: string[] = [];
  const importFiles = (files: File[]) =>
    importSongFiles(files, {
      importFile: (file) => audio.importAudioFile(file),
      addMusic: (song) => store().addMusic(song),
      alert: (title, message) => void alerts.push(`${title}: ${message}`),
    });
  return { bridge, decoded, waves, alerts, importFiles };
}

describe.skipIf(why !== null)('songs through orvtime-headless', () => {
  it('the same bytes imported twice are one back-end entry and two library songs', { timeout: 120000 }, async () => {
    const { bridge, alerts, importFiles } = await page();
    const file = soxFile('tone.wav', 1.5);
    const bytes = new Uint8Array(await file.arrayBuffer());
    expect(await importFiles([file])).toBe('done');
    expect(await importFiles([new File([bytes], 'again.wav')])).toBe('done');
    expect(alerts).toEqual([]);

    const songs = store().musicLibrary;
    expect(songs.map((s) => s.name)).toEqual(['tone', 'again']);
    expect(songs[0].id).not.toBe(songs[1].id);
    const [first, second] = songs.map((s) => audioRefId(s.dataUrl));
    expect(first).not.toBeNull();
    expect(second).toBe(first);
    for (const song of songs) {
      expect(song.duration).toBeCloseTo(1.5, 3);
      expect(song.peaks).toHaveLength(1600);
    }
    const stored = await bridge.audioGet(first);
    expect(stored?.mime).toBe('audio/wav');
    expect(new Uint8Array(stored!.bytes as Uint8Array)).toEqual(bytes);
  });

  it("a WAV song's overview comes from the back end and an Ogg song's from the page", { timeout: 120000 }, async () => {
    const { decoded, waves, importFiles } = await page();
    const ogg = soxFile('night.ogg', 1);
    const oggBytes = new Uint8Array(await ogg.arrayBuffer());
    expect(await importFiles([soxFile('day.wav', 2), ogg])).toBe('done');
    // Only the Ogg file was decoded in the page at its import: the back end analysed the WAV.
    expect(decoded).toEqual([oggBytes]);
    const [day, night] = store().musicLibrary;
    expect([day.name, night.name, day.duration, night.duration]).toEqual(['day', 'night', 2, 1]);

    const wav = await waves.waveOverview(day);
    expect(decoded).toHaveLength(1);
    expect(wav).toMatchObject({ rate: 200, n: 400 });
    // The tone at half scale: every column reaches about ±0.5 (64 of 127).
    const maxima = Array.from({ length: wav!.n }, (_, i) => (wav!.data[i * 3 + 1] << 24) >> 24);
    expect(Math.min(...maxima)).toBeGreaterThanOrEqual(60);
    expect(Math.max(...maxima)).toBeLessThanOrEqual(66);

    const page_ = await waves.waveOverview(night);
    // The back end cannot read Ogg: the page fetched the stored bytes and decoded them itself.
    expect(decoded).toEqual([oggBytes, oggBytes]);
    expect(page_).toMatchObject({ rate: 200, n: 200 });
    // The stand-in's square wave is at full scale: 127 at the top of every column.
    expect(page_!.data[1]).toBe(127);
    expect(waves.cachedWaveOverview(night)).toBe(page_);
  });
});
