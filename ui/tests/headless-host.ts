// The page's host object backed by the real orvtime-headless: commands and events travel as
// JSON lines over the child's stdin and stdout, as the desktop window would carry them.
import { execFile, spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createSocket, type Socket } from 'node:dgram';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { createBridge, type Bridge } from '../src/bridge';
import type { InvokeOptions, OrvHost, Unlisten } from '../src/host';
import { setBackend, type Backend } from '../src/model/backend';

/** The orvtime-headless scripts/test.sh built (ORV_HEADLESS); '' when unset. */
export const headlessBinary = process.env.ORV_HEADLESS ?? '';

/** Why the end-to-end tests cannot reach a back end here, or null when they can. */
export const headlessMissing: string | null =
  headlessBinary !== '' && existsSync(headlessBinary)
    ? null
    : `ORV_HEADLESS (${headlessBinary || 'unset'}) is not a built orvtime-headless`;

export interface HeadlessHost extends OrvHost {
  /** Ends the child and removes its data folder (unless the caller gave the folder). */
  close(): Promise<void>;
  /** Kills the child at once, as a crash would; the data folder stays. */
  kill(): Promise<void>;
  /** Settles when the child has exited, whatever made it exit. */
  readonly exited: Promise<void>;
}

export interface HeadlessOptions {
  /** A data folder that outlives the child, so that a later child starts on what it left. */
  dataDir?: string;
  /** A prefix the binary runs under (`nsenter --net=…` puts it in another network namespace). */
  launcher?: string[];
}

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };

/** `env` adds to the child's environment (a test's PulseAudio server, for one). */
export function startHeadless(
  binary: string,
  env: Record<string, string> = {},
  setup: HeadlessOptions = {},
): HeadlessHost {
  const data = setup.dataDir ?? mkdtempSync(join(tmpdir(), 'orv-headless-ui-'));
  const [program, ...args] = [...(setup.launcher ?? []), binary];
  const child: ChildProcessWithoutNullStreams = spawn(program, args, {
    env: { XDG_DATA_HOME: data, HOME: data, TMPDIR: data, PATH: '/usr/bin:/bin', ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stderr.resume();
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let nextId = 1;
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));

  createInterface({ input: child.stdout }).on('line', (text) => {
    let line: Record<string, unknown>;
    try {
      line = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof line.id === 'number') {
      const call = pending.get(line.id);
      pending.delete(line.id);
      if (!call) return;
      if ('err' in line) call.reject(line.err);
      else if ('bytes_b64' in line) call.resolve(Buffer.from(String(line.bytes_b64), 'base64'));
      else call.resolve(line.ok);
    } else if (typeof line.event === 'string') {
      for (const handler of listeners.get(line.event) ?? []) handler(line.payload);
    }
  });
  void exited.then(() => {
    for (const call of pending.values()) call.reject('headless host exited');
    pending.clear();
  });

  return {
    label: 'main',
    exited,
    invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown> {
      // A command sent after close (a fire-and-forget one still waiting for its turn) is refused.
      if (child.stdin.writableEnded) return Promise.reject('headless host closed');
      const id = nextId++;
      const line: Record<string, unknown> = { id, cmd };
      if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
        line.body_b64 = Buffer.from(args instanceof ArrayBuffer ? new Uint8Array(args) : args).toString(
          'base64',
        );
        if (options?.headers) line.headers = options.headers;
      } else if (args !== undefined) {
        line.args = args;
      }
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(JSON.stringify(line) + '\n');
      });
    },
    async listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => void set.delete(handler);
    },
    async close() {
      if (child.exitCode === null) {
        // End of input is the quit request; the headless host answers it and exits.
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      if (setup.dataDir === undefined) rmSync(data, { recursive: true, force: true });
    },
    async kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exited;
    },
  };
}

/** The address and int arguments of one OSC message (enough for the cues of a test show). */
export function parseOsc(packet: Buffer): { address: string; args: Array<number | string> } {
  const text = (at: number): [string, number] => {
    const end = packet.indexOf(0, at);
    return [packet.toString('utf8', at, end), (end + 4) & ~3];
  };
  const [address, afterAddress] = text(0);
  const [tags, afterTags] = text(afterAddress);
  const args: Array<number | string> = [];
  let at = afterTags;
  for (const tag of tags.slice(1)) {
    if (tag === 'i') {
      args.push(packet.readInt32BE(at));
      at += 4;
    } else if (tag === 'f') {
      args.push(packet.readFloatBE(at));
      at += 4;
    } else if (tag === 's') {
      const [s, next] = text(at);
      args.push(s);
      at = next;
    }
  }
  return { address, args };
}

/**
 * Asks `probe` every 10 ms until it answers with something truthy or `ms` have passed, and
 * resolves to its last answer, so that a caller can assert on what it waited for.
 */
export async function until<T>(probe: () => T | Promise<T>, ms: number): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value || Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** As `until`, but a wait that runs out fails with "timed out waiting for `what`". */
export async function untilOrThrow<T>(
  probe: () => T | Promise<T>,
  ms: number,
  what: string,
): Promise<NonNullable<T>> {
  const value = await until(probe, ms);
  if (!value) throw new Error(`timed out waiting for ${what}`);
  return value as NonNullable<T>;
}

/** A UDP port nobody on this machine listens on just now. */
export async function freeUdpPort(): Promise<number> {
  const socket = createSocket('udp4');
  await new Promise<void>((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const port = socket.address().port;
  await new Promise<void>((resolve) => socket.close(() => resolve()));
  return port;
}

/** A TCP port nobody on this machine listens on just now. */
export async function freeTcpPort(): Promise<number> {
  const server = createTcpServer();
  await new Promise<void>((resolve) => server.listen(0, '0.0.0.0', resolve));
  const address = server.address();
  await new Promise((resolve) => server.close(resolve));
  if (typeof address !== 'object' || address === null) throw new Error('no port');
  return address.port;
}

/**
 * An OSC receiver on a UDP port of this machine: the messages it got, parsed, and a promise
 * that settles with the first. The caller closes `socket`.
 */
export async function oscReceiver() {
  const socket: Socket = createSocket('udp4');
  const arrivals: Array<ReturnType<typeof parseOsc>> = [];
  let arrived = () => {};
  const firstArrival = new Promise<void>((resolve) => (arrived = resolve));
  socket.on('message', (packet) => {
    arrivals.push(parseOsc(packet));
    arrived();
  });
  await new Promise<void>((resolve) => socket.bind(0, '127.0.0.1', resolve));
  return { socket, port: socket.address().port, arrivals, firstArrival };
}

/** The bridge as the store's back end, noting in `startSent` when each tc_start goes out. */
export function backendOf(bridge: Bridge, startSent: number[]): Backend {
  return {
    get isDesktop() {
      return bridge.isDesktop;
    },
    oscSend: bridge.oscSend,
    tcStart: () => {
      startSent.push(performance.now());
      return bridge.tcStart();
    },
    tcStop: bridge.tcStop,
    tcSeek: bridge.tcSeek,
    tcSetFps: bridge.tcSetFps,
    tcSetOffset: bridge.tcSetOffset,
    ltcSetSchedule: bridge.ltcSetSchedule,
    ltcPatchSchedule: bridge.ltcPatchSchedule,
    ltcClearSchedule: bridge.ltcClearSchedule,
    miniToggle: bridge.miniToggle,
  };
}

/** A page bridge to `host`, once the back end answers. */
export async function readyBridge(host: HeadlessHost): Promise<Bridge> {
  const bridge = createBridge({ findHost: () => host, sleep: async () => {} });
  if (!(await bridge.whenReady())) throw new Error('the back end never became ready');
  return bridge;
}

/**
 * The headless binary started with `env`, its ready bridge set as the store's back end (see
 * `backendOf`); tests unset it with setBackend(null). A child that never gets ready is closed.
 */
export async function startBackend(
  env: Record<string, string> = {},
  startSent: number[] = [],
): Promise<{ host: HeadlessHost; bridge: Bridge }> {
  const host = startHeadless(headlessBinary, env);
  try {
    const bridge = await readyBridge(host);
    setBackend(backendOf(bridge, startSent));
    return { host, bridge };
  } catch (error) {
    await host.close();
    throw error;
  }
}

const OSCDUMP = '/usr/bin/oscdump';
const OSCSEND = '/usr/bin/oscsend';

/** Why oscdump and oscsend (liblo-tools) cannot serve a test here, or null when they can. */
export const libloMissing: string | null =
  existsSync(OSCDUMP) && existsSync(OSCSEND)
    ? null
    : `${OSCDUMP} or ${OSCSEND} is missing (Debian package liblo-tools)`;

const run = promisify(execFile);

/** oscsend: one OSC message to `port` on this machine; `args` as oscsend takes them ('i', '1'). */
export async function oscsend(port: number, address: string, ...args: string[]): Promise<void> {
  await run(OSCSEND, ['127.0.0.1', String(port), address, ...args]);
}

export interface OscDump {
  /** Each line oscdump printed, with the page-clock instant it was read. */
  readonly lines: Array<{ text: string; at: number }>;
  close(): void;
}

/** oscdump on `port`; resolves once it hears. The caller closes it. */
export async function startOscdump(port: number): Promise<OscDump> {
  const probe = '/orvalis/probe';
  const lines: OscDump['lines'] = [];
  const child = spawn(OSCDUMP, ['-L', String(port)], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stderr.resume();
  createInterface({ input: child.stdout }).on('line', (text) => lines.push({ text, at: performance.now() }));
  const heard = () => lines.some((line) => line.text.includes(probe));
  try {
    // oscdump prints nothing when it starts: a probe it echoes tells that it listens.
    await untilOrThrow(
      async () => {
        await oscsend(port, probe);
        return until(heard, 200);
      },
      20000,
      'oscdump to echo a probe',
    );
  } catch (error) {
    child.kill();
    throw error;
  }
  return { lines, close: () => void child.kill() };
}
