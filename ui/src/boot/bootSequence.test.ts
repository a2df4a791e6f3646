import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BOOT_OK_DELAY_MS, runBootSequence, type BootDeps, type RestoreResult } from './bootSequence';

interface Setup {
  restore?: RestoreResult;
  fallback?: RestoreResult | null;
  reopenOpens?: boolean;
  /** Why the file to reopen cannot be opened, as the quiet open tells it. */
  reopenFailure?: string;
  status?: unknown;
  pending?: unknown;
  /** Files handed over one after another: each pending_open_path takes the next. */
  handedOver?: string[];
  state?: unknown;
  missingSongs?: number;
  failing?: string[];
}

const t = (key: string, params?: Record<string, string | number>) =>
  params ? `${key} ${JSON.stringify(params)}` : key;

/** Every call the sequence makes, in order, in one log. */
function recording(setup: Setup = {}) {
  const log: string[] = [];
  let alive = true;
  let announce: (() => void) | null = null;
  const answer = async <T>(name: string, value: T): Promise<T> => {
    log.push(name);
    if (setup.failing?.includes(name)) throw new Error(`${name} failed`);
    return value;
  };
  const deps: BootDeps = {
    restoreSessionFromMirror: () => answer('restoreSessionFromMirror', setup.restore ?? { restored: false }),
    restoreFallback: (light, missing) =>
      answer(`restoreFallback ${JSON.stringify(light)} ${JSON.stringify(missing)}`, setup.fallback ?? null),
    loadSavedState: () => answer('autosave_load_state', setup.state ?? null),
    applySavedState: (state) => answer(`applySavedState ${JSON.stringify(state)}`, undefined),
    autosaveStatus: () => answer('autosave_status', setup.status ?? null),
    pendingOpenPath: () =>
      answer('pending_open_path', setup.handedOver ? (setup.handedOver.shift() ?? null) : (setup.pending ?? null)),
    onOpenProjectFile: async (handler) => {
      announce = handler;
      return () => {};
    },
    autosaveBootOk: () => answer('autosave_boot_ok', null),
    fileOps: () => ({
      adoptRestoredPath: (path) => log.push(`adoptRestoredPath ${path}`),
      restoreOpen: (path, onFailure) => {
        const opens = setup.reopenOpens ?? false;
        if (!opens) onFailure?.(setup.reopenFailure ?? 'Could not open the file: read failed: gone');
        return answer(`restoreOpen ${path}`, opens);
      },
      openRecentPath: (path) => answer(`openRecentPath ${path}`, true),
    }),
    startShowLoaded: () => log.push('start show loaded'),
    services: ['startSessionMirror', 'startOther'].map((name) => () => {
      log.push(name);
      if (setup.failing?.includes(name)) throw new Error(`${name} failed`);
    }),
    warn: (title, message) => log.push(`warn ${title} | ${message}`),
    log: (mark, text) => log.push(`log ${mark} ${text}`),
    songsMissingAudio: (missing) => (missing.length === 0 ? 0 : (setup.missingSongs ?? missing.length)),
    t,
    setTimer: (callback, ms) => void setTimeout(callback, ms),
    alive: () => alive,
    logError: (...parts) => log.push(`console ${String(parts[0])}`),
  };
  // The back end's "open-project-file".
  const openProjectFile = () => announce?.();
  return { deps, log, openProjectFile, unmount: () => (alive = false) };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('boot sequence', () => {
  it('runs its steps in order and reports a good start 1.5 s after the services', async () => {
    const { deps, log } = recording({ state: { zoom: 2 } });
    await runBootSequence(deps);
    expect(log).toEqual([
      'restoreSessionFromMirror',
      'start show loaded',
      'autosave_status',
      'pending_open_path',
      'autosave_load_state',
      'applySavedState {"zoom":2}',
      'startSessionMirror',
      'startOther',
    ]);
    await vi.advanceTimersByTimeAsync(BOOT_OK_DELAY_MS - 1);
    expect(log).not.toContain('autosave_boot_ok');
    await vi.advanceTimersByTimeAsync(1);
    expect(log.at(-1)).toBe('autosave_boot_ok');
  });

  const restoreCases: Array<[string, Setup, string[]]> = [
    [
      'a reloaded interface, all audio there',
      { restore: { restored: true, source: 'ram', path: '/s/show.orvl', dirty: true, missing: [] } },
      ['adoptRestoredPath /s/show.orvl', 'warn app.uiRestartedTitle | app.uiRestartedMessage'],
    ],
    [
      'a reloaded interface with two songs missing',
      {
        restore: { restored: true, source: 'ram', path: null, dirty: true, missing: ['a', 'b', 'c'] },
        missingSongs: 2,
      },
      ['adoptRestoredPath null', 'warn app.uiRestartedTitle | app.uiRestartedMessageMissing {"n":2}'],
    ],
    [
      'an untitled show from the autosave',
      { restore: { restored: true, source: 'disk', path: null, dirty: true, missing: [] } },
      ['adoptRestoredPath null', 'log · app.autosaveRestored {"name":"store.untitledProject"}'],
    ],
    [
      'a saved show from the autosave with a song missing',
      { restore: { restored: true, source: 'disk', path: '/s/a.orvl', dirty: true, missing: ['x'] } },
      [
        'adoptRestoredPath /s/a.orvl',
        'log · app.autosaveRestored {"name":"/s/a.orvl"}',
        'warn app.uiRestartedTitle | app.uiRestartedMessageMissing {"n":1}',
      ],
    ],
    [
      'a saved file reopened',
      { restore: { restored: false, reopen: '/s/a.orvl', fallback: { v: 3 }, missing: [] }, reopenOpens: true },
      ['restoreOpen /s/a.orvl', 'log · app.autosaveRestored {"name":"/s/a.orvl"}'],
    ],
    // The saved file could not be read and the autosave came back in its place without a word;
    // the operator now hears why (the session mirror marks such a show unsaved).
    [
      'regression: a saved file that cannot be read, the autosave restored instead and the operator told',
      {
        restore: { restored: false, reopen: '/s/damaged.orvl', fallback: { v: 3 }, missing: ['m'] },
        fallback: { restored: true, source: 'disk', path: '/s/damaged.orvl', dirty: true, missing: ['m'] },
        reopenFailure: 'Damaged file: read failed: not a project file: at byte 41',
        missingSongs: 0,
      },
      [
        'restoreOpen /s/damaged.orvl',
        'restoreFallback {"v":3} ["m"]',
        'adoptRestoredPath /s/damaged.orvl',
        'log · app.autosaveRestored {"name":"/s/damaged.orvl"}',
        'warn app.reopenFailedTitle | app.reopenFailedRestoredMessage {"path":"/s/damaged.orvl","error":"Damaged file: read failed: not a project file: at byte 41"}',
      ],
    ],
    [
      'a saved file gone, the autosave with a song missing restored instead',
      {
        restore: { restored: false, reopen: '/s/gone.orvl', fallback: { v: 3 }, missing: ['m'] },
        fallback: { restored: true, source: 'disk', path: '/s/gone.orvl', dirty: true, missing: ['m'] },
      },
      [
        'restoreOpen /s/gone.orvl',
        'restoreFallback {"v":3} ["m"]',
        'adoptRestoredPath /s/gone.orvl',
        'log · app.autosaveRestored {"name":"/s/gone.orvl"}',
        'warn app.uiRestartedTitle | app.uiRestartedMessageMissing {"n":1}',
        'warn app.reopenFailedTitle | app.reopenFailedRestoredMessage {"path":"/s/gone.orvl","error":"Could not open the file: read failed: gone"}',
      ],
    ],
    [
      'quit without saving: the saved file cannot be opened, there is no fallback, and the operator is told',
      { restore: { restored: false, reopen: '/s/a.orvl', discarded: true } },
      [
        'restoreOpen /s/a.orvl',
        'warn app.reopenFailedTitle | app.reopenFailedMessage {"path":"/s/a.orvl","error":"Could not open the file: read failed: gone"}',
      ],
    ],
    ['nothing to restore', { restore: { restored: false } }, []],
  ];
  // The show loaded is told only once the restore, a reopen and its fallback included, is over:
  // told earlier, the OSC In listener opened the default port before the show's own.
  it.each(restoreCases)('restore: %s', async (_name, setup, expected) => {
    const { deps, log } = recording(setup);
    await runBootSequence(deps);
    const between = log.slice(log.indexOf('restoreSessionFromMirror') + 1, log.indexOf('autosave_status'));
    expect(between).toEqual([...expected, 'start show loaded']);
  });

  it('tells of an autosave set aside and opens a file handed over at start', async () => {
    const { deps, log } = recording({
      status: { dir: '/d/autosave', setAside: '/d/crashed-41' },
      pending: '/s/from-the-system.orvl',
    });
    await runBootSequence(deps);
    expect(log.slice(2, 6)).toEqual([
      'autosave_status',
      'warn app.autosaveSetAsideTitle | app.autosaveSetAsideMessage {"dir":"/d/crashed-41"}',
      'pending_open_path',
      'openRecentPath /s/from-the-system.orvl',
    ]);
  });

  // Started with the show whose file the restore could not read: it was opened again at once,
  // which asked about the restored changes and then failed on the same file.
  it('does not open again at start the file the restore could not read; a later hand-over does', async () => {
    const { deps, log, openProjectFile } = recording({
      restore: { restored: false, reopen: '/s/damaged.orvl', fallback: { v: 3 }, missing: [] },
      fallback: { restored: true, source: 'disk', path: '/s/damaged.orvl', dirty: true, missing: [] },
      handedOver: ['/s/damaged.orvl', '/s/damaged.orvl'],
    });
    await runBootSequence(deps);
    openProjectFile();
    await vi.advanceTimersByTimeAsync(0);
    expect(log.filter((line) => line.startsWith('openRecentPath') || line === 'pending_open_path')).toEqual([
      'pending_open_path',
      'pending_open_path',
      'openRecentPath /s/damaged.orvl',
    ]);
  });

  it('goes on with the next step when one fails', async () => {
    const { deps, log } = recording({
      failing: ['restoreSessionFromMirror', 'autosave_status', 'pending_open_path', 'autosave_load_state', 'startSessionMirror'],
    });
    await runBootSequence(deps);
    expect(log.filter((line) => !line.startsWith('console'))).toEqual([
      'restoreSessionFromMirror',
      'start show loaded',
      'autosave_status',
      'pending_open_path',
      'autosave_load_state',
      'startSessionMirror',
      'startOther',
    ]);
    await vi.advanceTimersByTimeAsync(BOOT_OK_DELAY_MS);
    expect(log.at(-1)).toBe('autosave_boot_ok');
  });

  it('after an unmount asks the back end only, and still reports the start', async () => {
    const { deps, log, unmount } = recording({
      restore: { restored: true, source: 'ram', path: null, dirty: true, missing: [] },
      status: { setAside: '/d/crashed-1' },
      pending: '/s/a.orvl',
      state: { zoom: 1 },
    });
    const restore = deps.restoreSessionFromMirror;
    deps.restoreSessionFromMirror = async () => {
      const result = await restore();
      unmount();
      return result;
    };
    await runBootSequence(deps);
    expect(log).toEqual([
      'restoreSessionFromMirror',
      'start show loaded',
      'autosave_status',
      'pending_open_path',
      'autosave_load_state',
    ]);
    await vi.advanceTimersByTimeAsync(BOOT_OK_DELAY_MS);
    expect(log.at(-1)).toBe('autosave_boot_ok');
  });

  it('opens files handed over later one after another, and leaves an early one to its own step', async () => {
    const handedOver = ['/s/early.orvl', '/s/second.orvl', '/s/third.orvl'];
    const { deps, log, openProjectFile } = recording({ handedOver });
    // Slow opens: the second file arrives while the first is still opening.
    const ops = deps.fileOps();
    deps.fileOps = () => ({
      ...ops,
      openRecentPath: async (path) => {
        await new Promise((resolve) => setTimeout(resolve, 100));
        return ops.openRecentPath(path);
      },
    });
    const restore = deps.restoreSessionFromMirror;
    deps.restoreSessionFromMirror = async () => {
      openProjectFile(); // during the start: its own step takes the file
      return restore();
    };
    const booted = runBootSequence(deps);
    await vi.advanceTimersByTimeAsync(0);
    openProjectFile();
    openProjectFile();
    await vi.advanceTimersByTimeAsync(1000);
    await booted;
    expect(log.filter((line) => line.startsWith('openRecentPath') || line === 'pending_open_path')).toEqual([
      'pending_open_path',
      'openRecentPath /s/early.orvl',
      'pending_open_path',
      'openRecentPath /s/second.orvl',
      'pending_open_path',
      'openRecentPath /s/third.orvl',
    ]);
  });
});
