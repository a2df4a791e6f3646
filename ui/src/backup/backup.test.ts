import { beforeEach, describe, expect, it, vi } from 'vitest';
import { say } from '../model/texts';
import { quietly } from '../store/history';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { createBackupModule, leaderFrame, seekTolerance, splitPeers, type BackupBackend } from './backup';

/** A leader's status record as the back end writes it; `source` members override the defaults. */
function statusWith(source: Record<string, unknown> | null) {
  return {
    enabled: true,
    source:
      source === null
        ? null
        : {
            ...{ folder: 'F', fps: 25, id: 'aaaa', ip: '10.0.0.1', ms: 0, name: 'Main' },
            ...{ pos: 0, running: false, sh: '1', src: 'off' },
            ...source,
          },
  };
}

const CONFIG = { enabled: true, follow: true, group: 'show', name: 'B1', peers: [], role: 2 };

function setup() {
  freshStore();
  const lines: [string, string][] = [];
  const calls: { cmd: string; args: unknown[] }[] = [];
  let nextStatus: unknown = null;
  const record =
    (cmd: string, reply: (...args: unknown[]) => unknown = () => null) =>
    async (...args: unknown[]) => {
      calls.push({ cmd, args });
      return reply(...args);
    };
  const backend: BackupBackend = {
    backupGetConfig: record('backup_get_config', () => CONFIG),
    backupSetConfig: record('backup_set_config', (config) => config),
    backupStatus: record('backup_status', () => nextStatus),
    backupApplied: record('backup_applied'),
    backupSetFolder: record('backup_set_folder'),
    onBackupEvent: () => Promise.resolve(() => undefined),
  };
  const transport = { resume: vi.fn(), pause: vi.fn() };
  const setLtcActive = vi.fn(async (on: boolean) => store().updateLtc({ reading: on }));
  useStore.setState({ _transport: transport, setLtcActive, backupConfig: { ...CONFIG } });
  // One folder "F" with an offset, so that the leader's absolute position is moved into it.
  const folder = store().folders[0];
  quietly(() =>
    useStore.setState({ folders: [{ ...folder, id: 'F', offsetFrames: 10 }], activeFolderId: 'F', fps: 25, dirty: false }),
  );
  const module = createBackupModule({
    backend,
    store: useStore,
    resolveAudioUrls: async () => ({ urls: {}, missing: [] }),
    forcePush: vi.fn(),
    log: (mark, text) => lines.push([mark, text]),
    setInterval: () => 0,
  });
  const poll = async (status: unknown) => {
    nextStatus = status;
    await module.poll();
  };
  return { module, lines, calls, transport, setLtcActive, poll };
}

describe('following the leader', () => {
  let env: ReturnType<typeof setup>;
  beforeEach(() => {
    env = setup();
  });

  it.each([
    // [leader position, its fps, report age ms, folder offset, expected frame here]
    [100, 25, 0, 0, 100],
    [100, 25, 100, 0, 103], // 102.5 before rounding
    [100, 25, 100, 10, 93], // 92.5 before rounding
    [100, 0, 100, 0, 103], // no fps from the leader: the local 25
    [5, 25, -50, 10, 0], // a report from the future counts as fresh; never before the folder's start
    [100, 25, 150, 0, 104],
    [100, 25, 151, 0, null],
    [100, 25, 200, 0, null],
  ])('position %i at %i fps, %i ms old, offset %i gives %s', (pos, fps, ms, offset, expected) => {
    expect(leaderFrame({ pos, fps, ms }, 25, offset)).toBe(expected);
  });

  it('starts the same folder at the leader frame, and ignores a report 200 ms old', async () => {
    await env.poll(statusWith({ src: 'clock', running: true, pos: 100, ms: 200 }));
    expect(env.transport.resume).not.toHaveBeenCalled();
    expect(store().playingFolderId).toBeNull();

    await env.poll(statusWith({ src: 'clock', running: true, pos: 100, ms: 100 }));
    expect(env.transport.resume).toHaveBeenCalledTimes(1);
    expect(store()).toMatchObject({ playingFolderId: 'F', transportMode: 'paused' });
    expect(store().folderPlayheads.F).toBe(93);
    expect(env.lines).toEqual([['·', say('backup.logFollowPlay', { name: 'Main' })]]);
  });

  it.each([
    // [local fps, frame here, seeks] — the leader stands at 100 (offset 10, report fresh, at 25 fps)
    [25, 90, false],
    [25, 85, false], // 5 = 20 % of 25
    [25, 84, true],
    [25, 96, true],
    [10, 87, false], // 20 % of 10 is 2: at least 3
    [10, 86, true],
  ])('running at %i fps on frame %i of the leader folder: seek %s', async (fps, frame, seeks) => {
    useStore.setState({ fps, running: true, transportMode: 'playing', playingFolderId: 'F', currentFrame: frame });
    await env.poll(statusWith({ src: 'clock', running: true, pos: 100 }));
    expect(store().currentFrame).toBe(seeks ? 90 : frame);
    expect(env.transport.resume).not.toHaveBeenCalled();
  });

  it('pauses when the leader it follows stops', async () => {
    await env.poll(statusWith({ src: 'clock', running: true, pos: 100 }));
    useStore.setState({ running: true, transportMode: 'playing' });
    await env.poll(statusWith({ src: 'off', running: false, pos: 140 }));
    expect(env.transport.pause).toHaveBeenCalledTimes(1);
    expect(env.lines.at(-1)).toEqual(['·', say('backup.logFollowStop', { name: 'Main' })]);
    // Stopping again does nothing more; a machine that played on its own is never paused.
    await env.poll(statusWith({ src: 'off', running: false, pos: 140 }));
    expect(env.transport.pause).toHaveBeenCalledTimes(1);
  });

  it('switches LTC off only when the same leader was followed before', async () => {
    await env.poll(statusWith({ src: 'ltc', running: true }));
    expect(env.setLtcActive.mock.calls).toEqual([[true]]);
    expect(env.lines).toEqual([['·', say('backup.logFollowLtcOn', { name: 'Main' })]]);

    // Another leader that does not chase LTC: this machine keeps reading.
    await env.poll(statusWith({ id: 'bbbb', name: 'Other', src: 'off' }));
    expect(env.setLtcActive.mock.calls).toEqual([[true]]);
    // The same one again switches LTC off: now it is a change of that leader.
    await env.poll(statusWith({ id: 'bbbb', name: 'Other', src: 'ltc' }));
    await env.poll(statusWith({ id: 'bbbb', name: 'Other', src: 'off' }));
    expect(env.setLtcActive.mock.calls).toEqual([[true], [false]]);
    expect(env.lines.at(-1)).toEqual(['·', say('backup.logFollowLtcOff', { name: 'Other' })]);
  });

  it('stops all following at the next poll after the follow box is cleared', async () => {
    await env.poll(statusWith({ src: 'clock', running: true, pos: 100 }));
    useStore.setState({ running: true, transportMode: 'playing' });
    await env.module.saveBackupConfig({ follow: false });
    expect(env.calls.at(-1)).toEqual({ cmd: 'backup_set_config', args: [{ ...CONFIG, follow: false }] });

    await env.poll(statusWith({ src: 'ltc', running: false, pos: 300 }));
    await env.poll(statusWith({ src: 'off', running: false, pos: 300 }));
    expect(env.transport.pause).not.toHaveBeenCalled();
    expect(env.setLtcActive).not.toHaveBeenCalled();
    expect(env.lines).toHaveLength(1);
  });

  it('does not poll while backup is off, and turning it off empties the status at once', async () => {
    await env.poll(statusWith(null));
    expect(store().backupStatus).toEqual(statusWith(null));
    await env.module.saveBackupConfig({ enabled: false });
    expect(store().backupStatus).toBeNull();
    const before = env.calls.length;
    await env.poll(statusWith({ src: 'clock', running: true }));
    expect(env.calls.slice(before)).toEqual([]);
    expect(store().backupStatus).toBeNull();
  });
});

describe('configuration', () => {
  it('logs the back end refusing a configuration', async () => {
    const env = setup();
    const failing = createBackupModule({
      backend: {
        ...({} as BackupBackend),
        backupSetConfig: () => Promise.reject('backup_set_config: invalid group'),
      },
      store: useStore,
      resolveAudioUrls: async () => ({ urls: {}, missing: [] }),
      forcePush: () => undefined,
      log: (mark, text) => env.lines.push([mark, text]),
      setInterval: () => 0,
    });
    await failing.saveBackupConfig({ group: 'x' });
    expect(store().backupConfig).toMatchObject({ group: 'x' });
    expect(env.lines).toEqual([['!', 'backup_set_config: invalid group']]);
  });

  it.each([
    ['192.168.1.21, 192.168.1.22', ['192.168.1.21', '192.168.1.22']],
    [' a;b  c,,d ', ['a', 'b', 'c', 'd']],
    ['   ', []],
  ])('splits the other addresses %j', (typed, peers) => {
    expect(splitPeers(typed)).toEqual(peers);
  });

  it('tells the back end the playing folder on the first change and on every change of it', async () => {
    const env = setup();
    env.module.startBackup();
    await Promise.resolve();
    const folderCalls = () => env.calls.filter((c) => c.cmd === 'backup_set_folder').map((c) => c.args[0]);
    useStore.setState({ zoom: 2 });
    useStore.setState({ zoom: 3 });
    useStore.setState({ playingFolderId: 'F' });
    useStore.setState({ zoom: 4 });
    useStore.setState({ playingFolderId: null });
    expect(folderCalls()).toEqual([null, 'F', null]);
    expect(seekTolerance(30)).toBe(6);
  });
});

describe('a show from the leader', () => {
  const light = (project: unknown) =>
    JSON.stringify({ v: 3, at: 0, path: null, dirty: false, discarded: false, project });
  const project = {
    __format: 'orvalis-project',
    version: 1,
    folders: [{ id: 'X', name: 'Leader folder', isFolder: true, children: [], tracks: [] }],
    activeFolderId: 'X',
  };

  it('is applied and acknowledged; a text that is not JSON is logged and not acknowledged', async () => {
    const env = setup();
    await env.module.applyLeaderShow({ light: '{"v":3,"project":', sh: '00ff', from: 'Main', songs: 0 });
    expect(env.calls.filter((c) => c.cmd === 'backup_applied')).toEqual([]);
    expect(env.lines).toHaveLength(1);
    expect(env.lines[0][0]).toBe('!');
    expect(env.lines[0][1]).toMatch(/^BACKUP: the show could not be applied — .+/);
    expect(store().folders.map((f) => f.id)).toEqual(['F']);

    await env.module.applyLeaderShow({ light: light({ folders: 'nope' }), sh: '00ff', from: 'Main', songs: 0 });
    expect(env.calls.filter((c) => c.cmd === 'backup_applied')).toEqual([]);
    expect(env.lines.at(-1)?.[0]).toBe('!');

    await env.module.applyLeaderShow({ light: light(project), sh: '00ff', from: 'Main', songs: 2 });
    expect(store().folders.map((f) => f.id)).toEqual(['X']);
    expect(env.calls.filter((c) => c.cmd === 'backup_applied')).toEqual([{ cmd: 'backup_applied', args: ['00ff', 'Main'] }]);
    expect(env.lines.at(-1)).toEqual(['·', say('backup.logSynced', { name: 'Main', n: 2 })]);
    // A clean show replaced leaves no undo step behind.
    expect(store()._history).toEqual([]);
  });

  it('keeps a dirty local show as one undo step and says who replaced it', async () => {
    const env = setup();
    store().renameFolder('F', 'My edit');
    expect(store().dirty).toBe(true);
    await env.module.applyLeaderShow({ light: light(project), sh: '00ff', from: 'Main', songs: 0 });
    expect(store()).toMatchObject({ dirty: false, activeFolderId: 'X' });
    expect(store()._history).toHaveLength(1);
    expect(env.lines[0][0]).toBe('!');
    expect(env.lines[0][1]).toContain('Main');
    expect(env.calls.some((c) => c.cmd === 'backup_applied')).toBe(true);

    store().undo();
    expect(store().folders.map((f) => f.name)).toEqual(['My edit']);
    expect(store().dirty).toBe(true);
  });
});
