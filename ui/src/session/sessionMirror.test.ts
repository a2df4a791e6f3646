import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBridge } from '../bridge';
import { memoryStorage, recordingHost, type RecordingHost } from './testHost';
import { freshStore, store } from '../store/testKit';
import { getEditSeq } from '../store/history';
import { useStore } from '../store/useStore';
import { buildUiState, createSessionMirror, type SessionMirror } from './sessionMirror';
import { DEFAULT_WEB_PORT, storedWebPort, WEB_PORT_KEY } from './webPort';

let host: RecordingHost;
let mirror: SessionMirror;
let ltcSwitches: boolean[];
let storage: ReturnType<typeof memoryStorage>;

function makeMirror(answers: Parameters<typeof recordingHost>[0] = {}): SessionMirror {
  host = recordingHost(answers);
  const bridge = createBridge({ findHost: () => host, sleep: async () => {} });
  ltcSwitches = [];
  mirror = createSessionMirror({
    backend: bridge,
    store: useStore,
    editSeq: getEditSeq,
    resolveAudioUrls: async () => ({ urls: {}, missing: [] }),
    storedWebPort: () => storedWebPort(storage),
    setLtcActive: (on) => ltcSwitches.push(on),
    now: () => Date.now(),
    monotonic: () => Date.now(),
  });
  return mirror;
}

const lights = () => host.calls.filter((c) => c.cmd === 'session_put_light');
const uiStates = () => host.calls.filter((c) => c.cmd === 'autosave_put_state');
const lightOf = (call: { args?: unknown }) => JSON.parse((call.args as { light: string }).light);

async function started(answers: Parameters<typeof recordingHost>[0] = {}): Promise<SessionMirror> {
  const m = makeMirror(answers);
  await m.restoreSessionFromMirror();
  m.startSessionMirror();
  // The first light always goes out; tests start counting after it.
  await vi.advanceTimersByTimeAsync(1000);
  return m;
}

function project(name: string, extra: Record<string, unknown> = {}) {
  return { ...store().exportProject(), projectName: name, ...extra };
}

function lightText(fields: Record<string, unknown>): string {
  return JSON.stringify({ v: 3, at: 1, path: null, dirty: false, discarded: false, project: project('Saved'), ...fields });
}

beforeEach(() => {
  vi.useFakeTimers();
  freshStore();
  storage = memoryStorage();
});

afterEach(() => {
  mirror?.dispose();
  vi.useRealTimers();
});

describe('light push', () => {
  it('sends an edit 1,000 ms after it, and 2,500 ms after it while the clock runs', async () => {
    await started();
    expect(lights()).toHaveLength(1);

    store().addFolder('B');
    await vi.advanceTimersByTimeAsync(999);
    expect(lights()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(lights()).toHaveLength(2);
    const sent = lightOf(lights()[1]);
    expect(sent).toMatchObject({ v: 3, path: null, dirty: true, discarded: false });
    expect(sent.project.folders.map((f: { name: string }) => f.name)).toEqual(['Main', 'B']);
    expect(Object.keys(sent)).toEqual(['v', 'at', 'path', 'dirty', 'discarded', 'project']);
    expect((lights()[1].args as { keep: unknown }).keep).toEqual([]);

    useStore.setState({ running: true });
    store().addFolder('C');
    await vi.advanceTimersByTimeAsync(2499);
    expect(lights()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(lights()).toHaveLength(3);
  });

  it('keeps one push in flight and folds the changes meanwhile into one follow-up', async () => {
    let release = () => {};
    await started();
    host.answers.session_put_light = () => new Promise((resolve) => (release = () => resolve(null)));

    store().addFolder('B');
    await vi.advanceTimersByTimeAsync(1000);
    expect(lights()).toHaveLength(2);
    for (const name of ['C', 'D', 'E']) {
      store().addFolder(name);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(lights()).toHaveLength(2);

    host.answers.session_put_light = () => null;
    release();
    await vi.advanceTimersByTimeAsync(1000);
    expect(lights()).toHaveLength(3);
    expect(lightOf(lights()[2]).project.folders).toHaveLength(5);
    await vi.advanceTimersByTimeAsync(10000);
    expect(lights()).toHaveLength(3);
  });

  it('sends nothing before the start-up restore has settled', async () => {
    const m = makeMirror();
    m.startSessionMirror();
    store().addFolder('B');
    await vi.advanceTimersByTimeAsync(10000);
    expect(host.calls.map((c) => c.cmd)).toEqual([]);
    await m.restoreSessionFromMirror();
    await vi.advanceTimersByTimeAsync(1000);
    expect(lights()).toHaveLength(1);
  });

  it('New on a clean untitled show is pushed, so a crash does not bring the old show back', async () => {
    await started();
    const before = lightOf(lights()[0]).project.folders[0].id;
    expect(store().dirty).toBe(false);

    store().newProject();
    await vi.advanceTimersByTimeAsync(1000);
    expect(lights()).toHaveLength(2);
    const after = lightOf(lights()[1]).project.folders[0].id;
    expect(after).not.toBe(before);
    expect(after).toBe(store().folders[0].id);
  });

  it('a received show pushed with forcePush goes out even without an edit', async () => {
    const m = await started();
    m.forcePush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(lights()).toHaveLength(2);
  });

  it('flushSession sends the light and the state now, then waits for the back end to write them', async () => {
    const m = await started();
    store().addFolder('B');
    host.calls.length = 0;
    await m.flushSession();
    expect(host.calls.map((c) => c.cmd)).toEqual(['session_put_light', 'autosave_put_state', 'autosave_flush']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(lights()).toHaveLength(1);
  });
});

describe('interface state push', () => {
  it('saves playhead moves at most every 3 s and other changes within 400 ms', async () => {
    await started();
    const moves: number[] = [];
    host.calls.length = 0;
    const t0 = Date.now();
    for (let frame = 1; frame <= 90; frame += 1) {
      useStore.setState({ currentFrame: frame });
      await vi.advanceTimersByTimeAsync(100);
    }
    for (const call of uiStates()) moves.push(call.at - t0);
    expect(moves.length).toBeGreaterThanOrEqual(2);
    for (let i = 1; i < moves.length; i += 1) expect(moves[i] - moves[i - 1]).toBeGreaterThanOrEqual(3000);
    const last = JSON.parse((uiStates().at(-1)!.args as { state: string }).state);
    expect(last.frame).toBeGreaterThan(20);

    host.calls.length = 0;
    store().setZoom(9);
    await vi.advanceTimersByTimeAsync(400);
    expect(uiStates()).toHaveLength(1);
    const state = JSON.parse((uiStates()[0].args as { state: string }).state);
    expect(state.zoom).toBe(9);
    expect(Object.keys(state)).toEqual([
      'v',
      'at',
      'ltc',
      'web',
      'webPort',
      'activeFolderId',
      'playingFolderId',
      'frame',
      'folderPlayheads',
      'transportMode',
      'showOscMonitor',
      'autoTrigger',
      'zoom',
    ]);
  });

  it('sends an unchanged state only when the position moved', async () => {
    await started();
    host.calls.length = 0;
    await vi.advanceTimersByTimeAsync(9000);
    expect(uiStates()).toHaveLength(0);
  });
});

describe('start-up restore', () => {
  const dirtyLight = lightText({ path: '/shows/a.orvl', dirty: true, project: project('Autosaved') });
  const cases: Array<{
    name: string;
    ram?: unknown;
    disk?: unknown;
    result: Record<string, unknown>;
    projectName?: string;
    dirty?: boolean;
  }> = [
    {
      name: 'a reloaded page takes the session from memory, unsaved changes and path included',
      ram: lightText({ path: '/shows/a.orvl', dirty: true, project: project('In memory') }),
      result: { restored: true, source: 'ram', path: '/shows/a.orvl', dirty: true, missing: [] },
      projectName: 'In memory',
      dirty: true,
    },
    {
      name: 'after a crash the dirty autosave comes back from disk with its missing songs',
      disk: { light: dirtyLight, missing: ['a9'] },
      result: { restored: true, source: 'disk', path: '/shows/a.orvl', dirty: true, missing: ['a9'] },
      projectName: 'Autosaved',
      dirty: true,
    },
    {
      name: 'memory that does not parse falls back to the autosave',
      ram: '{',
      disk: { light: dirtyLight, missing: [] },
      result: { restored: true, source: 'disk', path: '/shows/a.orvl', dirty: true, missing: [] },
      projectName: 'Autosaved',
    },
    {
      name: 'a clean untitled autosave is restored from disk',
      disk: { light: lightText({ project: project('Untitled show') }) },
      result: { restored: true, source: 'disk', path: null, dirty: false, missing: [] },
      projectName: 'Untitled show',
      dirty: false,
    },
    {
      name: 'after Quit without saving the saved file is reopened, the changes are not restored',
      disk: { light: lightText({ path: '/shows/a.orvl', dirty: true, discarded: true }) },
      result: { restored: false, reopen: '/shows/a.orvl', discarded: true },
    },
    {
      name: 'an untitled discarded show starts empty',
      disk: { light: lightText({ dirty: true, discarded: true }) },
      result: { restored: false, reopen: null, discarded: true },
    },
    { name: 'nothing to restore', disk: null, result: { restored: false } },
    { name: 'an autosave light that does not parse', disk: { light: 'nope' }, result: { restored: false } },
    {
      name: 'an autosave that is not a project',
      disk: { light: lightText({ dirty: true, project: { __format: 'other' } }) },
      result: { restored: false },
    },
  ];

  it.each(cases)('$name', async ({ ram = null, disk = null, result, projectName, dirty }) => {
    const m = makeMirror({ session_get_light: () => ram, autosave_load: () => disk });
    const before = store().projectName;
    expect(await m.restoreSessionFromMirror()).toEqual(result);
    expect(store().projectName).toBe(projectName ?? before);
    if (dirty !== undefined) expect(store().dirty).toBe(dirty);
    if (result.restored) expect(m.getSessionPath()).toBe(result.path);
    expect(host.calls.some((c) => c.cmd === 'autosave_load')).toBe(ram === null || ram === '{');
  });

  // The file a clean session was saved to could not be read, and its autosave came back in its
  // place marked saved: no "•" in the title, while no file held the show, and the back end's
  // copy still said it was saved.
  it('regression: the autosave restored in place of a file that cannot be read is marked unsaved, here and in the back end', async () => {
    const light = lightText({ path: '/shows/b.orvl' });
    const m = makeMirror({ autosave_load: () => ({ light, missing: ['a2'] }) });
    const result = await m.restoreSessionFromMirror();
    expect(result).toMatchObject({ restored: false, reopen: '/shows/b.orvl', missing: ['a2'] });
    expect(store().projectName).not.toBe('Saved');

    const fallback = await m.restoreFallback((result as { fallback: unknown }).fallback, ['a2']);
    expect(fallback).toEqual({ restored: true, source: 'disk', path: '/shows/b.orvl', dirty: true, missing: ['a2'] });
    expect(store().projectName).toBe('Saved');
    expect(store().dirty).toBe(true);
    expect(m.getSessionPath()).toBe('/shows/b.orvl');

    m.startSessionMirror();
    await vi.advanceTimersByTimeAsync(1000);
    expect(lights().map((call) => lightOf(call))).toMatchObject([{ path: '/shows/b.orvl', dirty: true }]);
    expect(await m.restoreFallback(null)).toBeNull();
  });

  it('runs once: a second call resolves to nothing restored without asking the back end', async () => {
    const m = makeMirror({ session_get_light: () => lightText({ dirty: true }) });
    expect((await m.restoreSessionFromMirror()).restored).toBe(true);
    const asked = host.calls.length;
    expect(await m.restoreSessionFromMirror()).toEqual({ restored: false });
    expect(host.calls).toHaveLength(asked);
  });

  it('does not send the restored session straight back', async () => {
    const m = makeMirror({ session_get_light: () => lightText({ path: '/shows/a.orvl', dirty: true }) });
    await m.restoreSessionFromMirror();
    m.startSessionMirror();
    await vi.advanceTimersByTimeAsync(5000);
    expect(lights()).toHaveLength(0);
  });
});

describe('saved interface state', () => {
  it('puts folders, playheads, zoom and flags back and restarts LTC reading', async () => {
    const m = makeMirror({
      autosave_load_state: () =>
        JSON.stringify({ v: 1, activeFolderId: 'x', zoom: 12, autoTrigger: false, showOscMonitor: true, ltc: true }),
    });
    const heard: unknown[] = [];
    m.onStateRestored(() => {
      throw new Error('a faulty listener');
    });
    m.onStateRestored((state) => heard.push(state));
    const other = store().addFolder('Other');
    const main = store().folders[0].id;
    store().setActiveFolder(main);

    const saved = await m.loadSavedState();
    expect(heard).toEqual([saved]);
    await m.applySavedState({
      ...saved,
      activeFolderId: other,
      folderPlayheads: { [other]: 44.6, unknown: 5, [main]: 'x' },
    });
    expect(store().activeFolderId).toBe(other);
    expect(store().folderPlayheads[other]).toBe(45);
    expect(Object.keys(store().folderPlayheads)).not.toContain('unknown');
    expect(store().currentFrame).toBe(45);
    expect(store().zoom).toBe(12);
    expect(store().autoTrigger).toBe(false);
    expect(store().showOscMonitor).toBe(true);
    expect(ltcSwitches).toEqual([true]);
  });

  it.each([
    { name: 'no saved state', text: null },
    { name: 'not JSON', text: '{' },
    { name: 'not an object', text: '[1]' },
  ])('loadSavedState gives null for $name', async ({ text }) => {
    const m = makeMirror({ autosave_load_state: () => text });
    expect(await m.loadSavedState()).toBeNull();
  });
});

describe('stored web port: 4040 unless a valid port is stored, read by one function', () => {
  it.each([
    { stored: undefined, port: 4040 },
    { stored: '5000', port: 5000 },
    { stored: '+5001', port: 5001 },
    { stored: '0', port: 4040 },
    { stored: '65536', port: 4040 },
    { stored: '80.5', port: 4040 },
    { stored: 'abc', port: 4040 },
  ])('a stored $stored gives $port', ({ stored, port }) => {
    if (stored !== undefined) storage.setItem(WEB_PORT_KEY, stored);
    expect(storedWebPort(storage)).toBe(port);
  });

  it('unreadable storage gives 4040', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {},
    };
    expect(storedWebPort(broken)).toBe(DEFAULT_WEB_PORT);
    expect(storedWebPort(null)).toBe(4040);
  });

  it('a saved state with the server on and no valid port starts it on 4040', async () => {
    const m = makeMirror({ web_start: () => 'http://10.0.0.2:4040' });
    await m.applySavedState({ web: true, webPort: 'x' });
    expect(host.calls.filter((c) => c.cmd === 'web_start').map((c) => c.args)).toEqual([{ port: 4040 }]);
    expect(store().webRemoteRunning).toBe(true);
    expect(store().webRemotePort).toBe(4040);
    expect(buildUiState({ ...store(), webRemotePort: null }, storedWebPort(storage)).webPort).toBe(4040);
  });

  it('a saved valid port wins over the stored one', async () => {
    storage.setItem(WEB_PORT_KEY, '5000');
    const m = makeMirror();
    await m.applySavedState({ web: true, webPort: 7777 });
    expect(host.calls.find((c) => c.cmd === 'web_start')?.args).toEqual({ port: 7777 });
  });
});
