// End to end: the session mirror, the file operations and the audio store of the page, booted
// as the main window boots them, against the real back end (orvtime-headless). A "reload" is a
// fresh page over the same back end; a "restart" is a fresh back end on the same data folder.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it the tests are skipped.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createAudioStore, type AudioStore } from '../src/audio/audioStore';
import { runBootSequence, type RestoreResult } from '../src/boot/bootSequence';
import { createBridge, type Bridge } from '../src/bridge';
import { createFileOps, type FileOpsController } from '../src/fileops/fileOps';
import { t } from '../src/i18n';
import { createSessionMirror, type SessionMirror } from '../src/session/sessionMirror';
import { memoryStorage } from '../src/session/testHost';
import { getEditSeq } from '../src/store/history';
import { freshStore, store } from '../src/store/testKit';
import { useStore } from '../src/store/useStore';
import { headlessBinary, headlessMissing, startHeadless, untilOrThrow, type HeadlessHost } from './headless-host';

if (headlessMissing !== null) console.warn(`session end-to-end tests skipped: ${headlessMissing}`);

/** A mono 16-bit WAV of a 440 Hz tone, 8 kHz, half a second. */
function toneWav(): Uint8Array {
  const rate = 8000;
  const samples = rate / 2;
  const bytes = new Uint8Array(44 + samples * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + samples * 2, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; i += 1) {
    view.setInt16(44 + i * 2, Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / rate)), true);
  }
  return bytes;
}

interface Page {
  bridge: Bridge;
  mirror: SessionMirror;
  ops: FileOpsController;
  audio: AudioStore;
  /** The bytes behind each blob URL the page made. */
  blobs: Map<string, Blob>;
  /** Answers the next questions of the dialog queue, in order. */
  answers: string[];
  /** Every dialog and log line, as "title: message". */
  shown: string[];
  /** What the start-up restore decided. */
  restored: RestoreResult | null;
}

let hosts: HeadlessHost[] = [];
let pages: Page[] = [];
let dir = '';

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), 'orv-session-e2e-'));
});

afterEach(async () => {
  for (const page of pages) page.mirror.dispose();
  pages = [];
  for (const host of hosts) await host.close();
  hosts = [];
  rmSync(dir, { recursive: true, force: true });
});

function backEnd(dataDir?: string): HeadlessHost {
  const host = startHeadless(headlessBinary, {}, { dataDir });
  hosts.push(host);
  return host;
}

/** A freshly loaded main window over `host`, booted as App boots it. */
async function openPage(host: HeadlessHost): Promise<Page> {
  for (const old of pages) old.mirror.dispose();
  freshStore();
  const bridge = createBridge({ findHost: () => host, sleep: async () => {} });
  const blobs = new Map<string, Blob>();
  const audio = createAudioStore({
    bridge,
    hasPageHost: () => true,
    createObjectURL: (blob) => {
      const url = `blob:e2e/${blobs.size + 1}`;
      blobs.set(url, blob);
      return url;
    },
    revokeObjectURL: () => {},
    contexts: () => ({}),
  });
  const mirror = createSessionMirror({
    backend: bridge,
    store: useStore,
    editSeq: getEditSeq,
    resolveAudioUrls: audio.resolveAudioUrls,
    storedWebPort: () => 4040,
    setLtcActive: () => undefined,
    now: () => Date.now(),
    monotonic: () => performance.now(),
  });
  const page: Page = {
    bridge,
    mirror,
    ops: null as unknown as FileOpsController,
    audio,
    blobs,
    answers: [],
    shown: [],
    restored: null,
  };
  const answer = () => page.answers.shift() ?? 'cancel';
  page.ops = createFileOps({
    backend: bridge,
    store: useStore,
    session: mirror,
    dialogs: {
      showDialog: async (options) => {
        page.shown.push(`${options.title}: ${options.message}`);
        return answer();
      },
      showAlert: async (title, message) => {
        page.shown.push(`${title}: ${message}`);
        return 'ok';
      },
      askUnsaved: async () => answer() as 'save' | 'discard' | 'cancel',
      askConfirm: async () => answer() === 'yes',
    },
    pageDialogs: { save: () => Promise.reject('none'), open: () => Promise.reject('none') },
    browser: { download: () => {}, pick: async () => null },
    storage: memoryStorage(),
    resolveAudioUrls: audio.resolveAudioUrls,
    editSeq: getEditSeq,
    hasPageHost: () => true,
    closeWindow: () => {},
    blurFocused: () => {},
    yieldToPaint: () => new Promise((resolve) => setTimeout(resolve, 0)),
  });
  pages.push(page);
  expect(await bridge.whenReady()).toBe(true);
  await runBootSequence({
    restoreSessionFromMirror: async () => (page.restored = await mirror.restoreSessionFromMirror()),
    restoreFallback: mirror.restoreFallback,
    loadSavedState: mirror.loadSavedState,
    applySavedState: mirror.applySavedState,
    autosaveStatus: () => bridge.autosaveStatus(),
    pendingOpenPath: () => bridge.pendingOpenPath(),
    onOpenProjectFile: (handler) => bridge.listen('open-project-file', handler),
    autosaveBootOk: () => bridge.autosaveBootOk(),
    fileOps: () => page.ops,
    startShowLoaded: () => undefined,
    services: [() => mirror.startSessionMirror()],
    warn: (title, message) => void page.shown.push(`${title}: ${message}`),
    log: (mark, text) => void page.shown.push(`${mark} ${text}`),
    songsMissingAudio: (missing) => missing.length,
    t,
    setTimer: () => {},
    alive: () => true,
    logError: (...parts) => void page.shown.push(parts.map(String).join(' ')),
  });
  return page;
}

type HeldLight = { dirty: boolean; project: { folders: Array<{ name: string }> } };

/** Waits until the back end holds a session light in which `probe` holds. */
async function backEndHolds(page: Page, probe: (light: HeldLight) => boolean) {
  await untilOrThrow(
    async () => {
      const text = await page.bridge.sessionGetLight();
      return typeof text === 'string' && probe(JSON.parse(text));
    },
    5000,
    'the session light',
  );
}

const folderNames = () => store().folders.map((f) => f.name);

async function songBytes(page: Page): Promise<Uint8Array> {
  const url = store().musicLibrary[0]?.url;
  const blob = typeof url === 'string' ? page.blobs.get(url) : undefined;
  if (!blob) throw new Error('the song has no playable address');
  return new Uint8Array(await blob.arrayBuffer());
}

/** Imports the WAV as the show's song, the way the music library adds a dropped file. */
async function addSong(page: Page, wav: Uint8Array): Promise<void> {
  const file = new File([wav as Uint8Array<ArrayBuffer>], 'take.WAV');
  const imported = await page.audio.importAudioFile(file);
  expect(imported.mime).toBe('audio/wav');
  expect(imported.duration).toBeCloseTo(0.5, 3);
  const { duration, size, peaks, ref, url } = imported;
  store().addMusic({ name: 'take', duration, size, peaks, dataUrl: ref, url });
}

describe.skipIf(headlessMissing !== null)('session and files through orvtime-headless', () => {
  it('a show with a WAV song is saved and reopened with the same bytes', { timeout: 30000 }, async () => {
    const wav = toneWav();
    const path = join(dir, 'gig.orvl');
    const first = await openPage(backEnd());
    await addSong(first, wav);
    first.ops.adoptRestoredPath(path);
    expect(await first.ops.save()).toBe(true);
    expect(store().dirty).toBe(false);

    const written = JSON.parse(readFileSync(path, 'utf8'));
    const dataUrl: string = written.musicLibrary[0].dataUrl;
    expect(dataUrl.startsWith('data:audio/wav;base64,')).toBe(true);
    expect(new Uint8Array(Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64'))).toEqual(wav);

    // A back end that never held the song gets it from the file alone.
    await hosts[0].close();
    const second = await openPage(backEnd());
    expect(await second.ops.openRecentPath(path)).toBe(true);
    expect(second.shown).toEqual([]);
    expect(store().projectName).toBe('gig');
    expect(store().musicLibrary[0].dataUrl).toMatch(/^@@AUDIO:.+@@$/);
    expect(await songBytes(second)).toEqual(wav);
  });

  it('a reloaded page restores from "ram", unsaved changes and path included', { timeout: 30000 }, async () => {
    const path = join(dir, 'reload.orvl');
    const host = backEnd();
    const first = await openPage(host);
    first.ops.adoptRestoredPath(path);
    expect(await first.ops.save()).toBe(true);
    store().addFolder('Unsaved');
    await backEndHolds(first, (light) => light.dirty && light.project.folders.some((f) => f.name === 'Unsaved'));

    await openPage(host);
    expect(pages[1].restored).toEqual({ restored: true, source: 'ram', path, dirty: true, missing: [] });
    expect(folderNames()).toEqual(['Main', 'Unsaved']);
    expect(store().dirty).toBe(true);
    expect(pages[1].ops.getState().currentPath).toBe(path);
  });

  it('a restarted back end restores the unsaved show and its song from "disk"', { timeout: 30000 }, async () => {
    const wav = toneWav();
    const data = join(dir, 'data');
    const path = join(dir, 'crash.orvl');
    const first = await openPage(backEnd(data));
    await addSong(first, wav);
    first.ops.adoptRestoredPath(path);
    expect(await first.ops.save()).toBe(true);
    store().addFolder('After the save');
    await backEndHolds(first, (light) => light.dirty && light.project.folders.some((f) => f.name === 'After the save'));
    expect(await first.bridge.autosaveFlush()).toBe(true);
    await hosts[0].kill();

    const second = await openPage(backEnd(data));
    expect(second.restored).toEqual({ restored: true, source: 'disk', path, dirty: true, missing: [] });
    expect(folderNames()).toEqual(['Main', 'After the save']);
    expect(store().dirty).toBe(true);
    expect(second.ops.getState().currentPath).toBe(path);
    expect(await songBytes(second)).toEqual(wav);
  });

  it('after "Quit without saving" the next start reopens the saved file', { timeout: 30000 }, async () => {
    const data = join(dir, 'data');
    const path = join(dir, 'quit.orvl');
    const first = await openPage(backEnd(data));
    store().addFolder('Saved');
    first.ops.adoptRestoredPath(path);
    expect(await first.ops.save()).toBe(true);
    store().addFolder('Thrown away');
    // The autosave holds the unsaved show before the user decides to drop it.
    await backEndHolds(first, (light) => light.project.folders.some((f) => f.name === 'Thrown away'));

    first.answers.push('discard');
    expect(await first.ops.requestQuit()).toBe(true);
    await hosts[0].exited;

    const second = await openPage(backEnd(data));
    expect(second.restored).toEqual({ restored: false, reopen: path, discarded: true });
    expect(folderNames()).toEqual(['Main', 'Saved']);
    expect(store().dirty).toBe(false);
    expect(second.ops.getState().currentPath).toBe(path);
  });
});
