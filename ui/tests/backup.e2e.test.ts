// End to end: two machines of a backup group, each a real orvtime-headless in a network namespace
// of its own, the two joined by a veth pair, each driven by a page of its own in this process
// (its own store, bridge, transport, session mirror and backup module, booted as the main window
// boots them). Backup is switched on through the module's saveBackupConfig, follow on the second
// machine only. The second receives the first's show, applies and acknowledges it, and plays
// the same folder at the same frame when the first plays.
// Needs root (scripts/test.sh runs the suite as root of a private namespace), `ip`, `nsenter`,
// `unshare`, `setpriv` and the kernel's veth driver; skips itself, saying why, otherwise.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readlinkSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { folder } from './fixtures/shows';
import { headlessBinary, headlessMissing, startHeadless, until, untilOrThrow, type HeadlessHost } from './headless-host';

const IP = ['/usr/sbin/ip', '/sbin/ip', '/usr/bin/ip', '/bin/ip'].find((path) => existsSync(path)) ?? '';
const NSENTER = '/usr/bin/nsenter';

/** Why two namespaces joined by a veth pair cannot be made here, or null when they can. */
function namespacesMissing(): string | null {
  if (process.getuid?.() !== 0) return 'needs root (scripts/test.sh runs the suite as root of a private namespace)';
  if (IP === '') return 'no `ip` (iproute2)';
  for (const tool of [NSENTER, '/usr/bin/unshare', '/usr/bin/setpriv']) {
    if (!existsSync(tool)) return `${tool} is missing (util-linux)`;
  }
  try {
    // In a throwaway namespace: checks the namespace rights and the veth driver at once.
    execFileSync('/usr/bin/unshare', ['--net', IP, 'link', 'add', 'probe0', 'type', 'veth', 'peer', 'name', 'probe1'], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    return null;
  } catch (error) {
    const stderr = (error as { stderr?: Buffer }).stderr?.toString().trim();
    return `no network namespace with a veth pair could be made (${stderr || String(error)})`;
  }
}

const why = headlessMissing ?? namespacesMissing();
if (why !== null) console.warn(`backup end-to-end test skipped: ${why}`);

// --- the two machines' network ---

/** An empty network namespace kept alive by a holder process that dies with this one. */
async function netNamespace(): Promise<{ holder: ChildProcess; path: string }> {
  const holder = spawn('/usr/bin/setpriv', ['--pdeathsig', 'KILL', '/usr/bin/unshare', '--net', 'sleep', 'infinity'], {
    stdio: 'ignore',
  });
  holders.push(holder);
  const path = `/proc/${holder.pid}/ns/net`;
  const ours = readlinkSync('/proc/self/ns/net');
  await untilOrThrow(
    () => {
      try {
        return readlinkSync(path) !== ours;
      } catch {
        return false;
      }
    },
    5000,
    'a network namespace of its own',
  );
  return { holder, path };
}

const inside = (ns: string, ...args: string[]) =>
  execFileSync(NSENTER, [`--net=${ns}`, IP, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });

/** Two namespaces joined by a veth pair: 10.79.0.1 and 10.79.0.2 on one /24, loopback up. */
async function twoMachines(): Promise<[string, string]> {
  const a = await netNamespace();
  const b = await netNamespace();
  inside(a.path, 'link', 'add', 'orv-a', 'type', 'veth', 'peer', 'name', 'orv-b', 'netns', b.path);
  for (const [ns, dev, address] of [
    [a.path, 'orv-a', '10.79.0.1'],
    [b.path, 'orv-b', '10.79.0.2'],
  ]) {
    inside(ns, 'link', 'set', 'lo', 'up');
    inside(ns, 'addr', 'add', `${address}/24`, 'broadcast', '10.79.0.255', 'dev', dev);
    inside(ns, 'link', 'set', dev, 'up');
    // A LAN machine reaches the limited broadcast through its default route; there is none here.
    inside(ns, 'route', 'add', '255.255.255.255/32', 'dev', dev);
  }
  return [a.path, b.path];
}

// --- one page per machine ---

/**
 * A main window over `host`: a module graph of its own (its own store, bridge, transport, session
 * mirror and backup module), wired as the window wires them.
 */
async function openPage(host: HeadlessHost) {
  vi.resetModules();
  const { useStore } = await import('../src/store/useStore');
  const { createBridge } = await import('../src/bridge');
  const { setBackend } = await import('../src/model/backend');
  const { createTransport } = await import('../src/transport/transport');
  const { createSessionMirror } = await import('../src/session/sessionMirror');
  const { getEditSeq } = await import('../src/store/history');
  const { createAudioStore } = await import('../src/audio/audioStore');
  const { createBackupModule, seekTolerance } = await import('../src/backup/backup');

  const bridge = createBridge({ findHost: () => host, sleep: async () => {} });
  expect(await bridge.whenReady()).toBe(true);
  setBackend(bridge);
  const transport = createTransport(useStore);
  useStore.getState().registerTransport(transport);
  await bridge.onTick((payload) => transport.tick(payload));

  let blobs = 0;
  const audio = createAudioStore({
    bridge,
    hasPageHost: () => true,
    createObjectURL: () => `blob:backup-e2e/${++blobs}`,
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
  const log: string[] = [];
  const backup = createBackupModule({
    backend: bridge,
    store: useStore,
    resolveAudioUrls: audio.resolveAudioUrls,
    forcePush: () => mirror.forcePush(),
    log: (mark, text) => void log.push(`${mark} ${text}`),
    setInterval: (callback, ms) => {
      const timer = setInterval(callback, ms);
      timers.push(timer);
      return timer;
    },
  });
  mirrors.push(mirror);
  return { bridge, store: useStore, transport, mirror, backup, log, seekTolerance };
}
type Page = Awaited<ReturnType<typeof openPage>>;

const holders: ChildProcess[] = [];
const hosts: HeadlessHost[] = [];
const timers: ReturnType<typeof setInterval>[] = [];
const mirrors: Array<{ dispose(): void }> = [];

afterEach(async () => {
  for (const timer of timers.splice(0)) clearInterval(timer);
  for (const mirror of mirrors.splice(0)) mirror.dispose();
  for (const host of hosts.splice(0)) await host.close();
  for (const holder of holders.splice(0)) holder.kill('SIGKILL');
});

/** The back end's clock frame, read through the page's bridge. */
async function clockFrame(page: Page): Promise<{ frame: number; running: boolean }> {
  const state = JSON.parse((await page.bridge.call('mini_state', { seq: 0 })) as string) as {
    clock: { frame: number; running: boolean };
  };
  return state.clock;
}

type Status = {
  sync: { state?: string; from?: string } | null;
  peers: Array<{ name: string; alive: boolean; sameShow: boolean }>;
};
const statusOf = async (page: Page) => (await page.bridge.backupStatus()) as Status;

describe.skipIf(why !== null)('two backup machines through orvtime-headless', () => {
  const name = "the follower applies the leader's show, acknowledges it and plays the same folder at the leader's frame";
  it(name, { timeout: 90000 }, async () => {
    const [nsA, nsB] = await twoMachines();
    const machine = async (ns: string, show: (page: Page) => void) => {
      const host = startHeadless(headlessBinary, {}, { launcher: [NSENTER, `--net=${ns}`] });
      hosts.push(host);
      const page = await openPage(host);
      show(page);
      // Booted as the window boots: nothing to restore on a fresh data folder, then the mirror.
      await page.mirror.restoreSessionFromMirror();
      page.mirror.startSessionMirror();
      await page.mirror.flushSession();
      page.backup.startBackup();
      return page;
    };

    // The leader's show: one folder, 25 fps, its playhead well into the folder.
    const leader = await machine(nsA, (page) => {
      const encore = { ...folder('encore', ['V1'], 100), name: 'Encore' };
      page.store.setState({ fps: 25, folders: [encore], tracks: encore.tracks, activeFolderId: 'encore', offsetFrames: 100 });
    });
    const follower = await machine(nsB, () => {});
    expect(follower.store.getState().folders.some((f) => f.id === 'encore')).toBe(false);

    const group = { enabled: true, group: 'ORVL', peers: [] };
    await leader.backup.saveBackupConfig({ ...group, role: 1, name: 'Main', follow: false });
    await follower.backup.saveBackupConfig({ ...group, role: 2, name: 'Spare', follow: true });
    expect(follower.store.getState().backupConfig).toMatchObject({ enabled: true, follow: true, role: 2, name: 'Spare' });

    // The show travels: the follower's store holds it, and its back end took the acknowledgement.
    await untilOrThrow(() => follower.store.getState().folders.some((f) => f.id === 'encore'), 30000, "the leader's show");
    expect(follower.store.getState()).toMatchObject({ fps: 25, dirty: false });
    expect(follower.store.getState().folders.map((f) => f.name)).toEqual(['Encore']);
    await untilOrThrow(async () => (await statusOf(follower)).sync?.state === 'applied', 20000, 'the applied transfer');
    expect((await statusOf(follower)).sync).toMatchObject({ state: 'applied', from: 'Main' });
    expect(follower.log.filter((line) => line.startsWith('!'))).toEqual([]);
    // The follower now announces the leader's show: the leader sees the same show there.
    await untilOrThrow(
      async () => (await statusOf(leader)).peers.some((p) => p.name === 'Spare' && p.alive && p.sameShow),
      20000,
      'the leader seeing its show on the follower',
    );

    // The leader plays its folder from frame 250; the follower starts the same folder and keeps
    // within the seek tolerance of the leader's clock.
    leader.store.getState().setFolderPlayhead('encore', 250);
    await leader.transport.playFolder('encore');
    await untilOrThrow(
      () => follower.store.getState().running && follower.store.getState().playingFolderId === 'encore',
      20000,
      'the follower playing the leader folder',
    );
    const tolerance = follower.seekTolerance(25);
    expect(tolerance).toBe(5);
    // The follower's clock is read between two readings of the leader's: a loaded machine may
    // answer either call late, and the follower is then judged against the leader's clock over
    // the whole time its reading may have been taken in, not against the machine's delay.
    const apart = async () => {
      const before = await clockFrame(leader);
      const b = await clockFrame(follower);
      const a = await clockFrame(leader);
      const gap = Math.max(0, before.frame - b.frame, b.frame - a.frame);
      return { before, a, b, gap };
    };
    // A start lands wherever the way through the back ends put it; the follower's next polls
    // seek when it is off by more than the tolerance.
    await until(async () => (await apart()).gap <= tolerance, 10000);
    const samples: Array<Awaited<ReturnType<typeof apart>>> = [];
    for (let i = 0; i < 8; i += 1) {
      samples.push(await apart());
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    for (const { before, a, b, gap } of samples) {
      expect(a.running && b.running).toBe(true);
      expect(a.frame).toBeGreaterThanOrEqual(250);
      expect(gap, `leader at ${before.frame}..${a.frame}, follower at ${b.frame}`).toBeLessThanOrEqual(tolerance);
    }
    expect(samples[samples.length - 1].a.frame).toBeGreaterThan(samples[0].a.frame);

    // The leader pauses: so does the follower at its next poll.
    await leader.transport.pause();
    await untilOrThrow(() => !follower.store.getState().running, 20000, 'the follower pausing');
    expect((await clockFrame(follower)).running).toBe(false);
  });
});
