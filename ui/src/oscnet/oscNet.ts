
// The OSC network as the panels and status chips show it: sources heard, send statistics per
// target, Resolume's own OSC preferences, this computer's addresses, the extra listener on
// Resolume's answer port, and the results of Test and Find. Polled once a second; the store is
// written only when a reply differs, so views showing it do not re-render every second.
import { create } from 'zustand';
import { oscListenerPort } from './oscInput';
import { bridge as pageBridge, errorText, type Bridge } from '../bridge';
import { emptyMap, mapWith, mapWithout, type IdMap } from '../model/maps';
import type { OscOut, StoreData } from '../model/types';
import type { OutputLink } from '../model/outputLink';
import { useStore } from '../store/useStore';
import { followMissing, oscWait, type OscWait } from './oscWait';

export interface OscSource {
  ip: string;
  port: number;
  agoMs: number;
  count: number;
  resolume: boolean;
}

export interface TargetStats {
  target: string;
  sent?: number;
  errors?: number;
  lastError?: string | null;
  kind?: string | null;
  lastOkAgoMs?: number | null;
  lastErrAgoMs?: number | null;
}

export interface ResolumePrefs {
  found: boolean;
  product?: string;
  inputOn?: boolean;
  inputPort?: number;
  outOn?: boolean;
  outHost?: string;
  outPort?: number;
}

export interface OscTestResult {
  state: string;
  kind?: string | null;
  error?: string | null;
  echoFrom?: string | null;
  listenPort?: number;
  localTarget?: boolean;
  neighbor?: unknown;
  route?: unknown;
  target: string;
  seq: number;
  at: number;
}

export interface OscFindResult {
  state: 'finding' | 'found' | 'none';
  host?: string;
  port?: number;
  hosts?: string[];
  at: number;
}

export interface OscNetState {
  sources: OscSource[];
  /** Keyed by "host:port" as typed by the user, hence without prototype. */
  stats: IdMap<TargetStats>;
  resolume: ResolumePrefs | null;
  localIps: string[];
  /** The port the program's OSC input listener holds: 0 when none does (its bind failed). */
  inBound: number;
  alsoIn: number;
  alsoErr: string | null;
  tests: IdMap<OscTestResult>;
  finds: IdMap<OscFindResult>;
  testing: number;
}

export function initialOscNet(): OscNetState {
  return {
    sources: [],
    stats: emptyMap(),
    resolume: null,
    localIps: [],
    inBound: 0,
    alsoIn: 0,
    alsoErr: null,
    tests: emptyMap(),
    finds: emptyMap(),
    testing: 0,
  };
}

export const useOscNet = create<OscNetState>()(() => initialOscNet());

const net = () => useOscNet.getState();
const store = () => useStore.getState();
const monotonicMs = () => performance.now();

const SOURCE_FRESH_MS = 15_000;
const LISTENER_RECHECK_MS = 30_000;
const AFTER_LISTENER_OPENED_MS = 400;
const AFTER_IN_PORT_CHANGE_MS = 1200;
const AFTER_ECHO_MS = 300;
/** Where Resolume is looked for after the output's own port. */
export const USUAL_RESOLUME_PORTS: readonly number[] = [
  7000, 7001, 7002, 7003, 7004, 7005, 7010, 8000, 8001, 9000, 9001, 10000,
];
const FIND_HOSTS_ASKED = 4;

// ------------------------------------------------------------------ hosts
export function isLoopback(host: unknown): boolean {
  const text = String(host ?? '').trim().toLowerCase();
  return text.startsWith('127.') || text === 'localhost' || text === '::1' || text === '0.0.0.0';
}

export interface NormalizedHost {
  host: string;
  port: number | null;
  valid: boolean;
}

const HOST_NAME = /^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$/i;

function validHost(host: string): boolean {
  if (host === '') return false;
  if (/^[\d.]+$/.test(host)) {
    const parts = host.split('.');
    return parts.length === 4 && parts.every((part) => /^\d+$/.test(part) && Number(part) <= 255);
  }
  return HOST_NAME.test(host);
}

export const validPort = (port: unknown): port is number =>
  typeof port === 'number' && Number.isInteger(port) && port >= 1 && port <= 65535;

/** A host as typed: a scheme, a path and a ":port" come off, "192,168,1,20" becomes dotted. */
export function normalizeHost(text: unknown): NormalizedHost {
  let host = String(text ?? '').trim();
  host = host.replace(/^[a-z]+:\/\//i, '');
  const slash = host.indexOf('/');
  if (slash >= 0) host = host.slice(0, slash);
  host = host.replace(/\s+/g, '');
  let port: number | null = null;
  const withPort = host.match(/^([^:]*):(\d{1,5})$/);
  if (withPort) {
    host = withPort[1];
    const number = Number(withPort[2]);
    port = validPort(number) ? number : null;
  }
  if (/^\d{1,3}([,;.]\d{1,3}){3}$/.test(host)) host = host.replace(/[,;]/g, '.');
  return { host, port, valid: validHost(host) };
}

export function targetKey(target: { host: unknown; port: unknown }): string {
  return `${String(target.host ?? '').trim()}:${Number(target.port)}`;
}

/** This computer: a loopback address or one of its own. */
export function isThisComputer(host: string, localIps: readonly string[]): boolean {
  return isLoopback(host) || (host !== '' && localIps.includes(host));
}

/** The last send to this target failed. */
export function failing(row: Pick<TargetStats, 'lastOkAgoMs' | 'lastErrAgoMs'> | null | undefined): boolean {
  if (!row || typeof row.lastErrAgoMs !== 'number') return false;
  return typeof row.lastOkAgoMs !== 'number' || row.lastErrAgoMs < row.lastOkAgoMs;
}

/**
 * The receiver of an OSC Out has answered: its latest Test, made for its current host and port,
 * got Resolume's answer, or Resolume has been heard lately from its host.
 */
export function outAnswered(
  out: Pick<OscOut, 'id' | 'host' | 'port'>,
  state: Pick<OscNetState, 'tests' | 'sources' | 'localIps'>,
): boolean {
  const { host } = normalizeHost(out.host);
  const test = Object.prototype.hasOwnProperty.call(state.tests, out.id) ? state.tests[out.id] : undefined;
  if (test?.state === 'echo' && test.target === `${host}:${Number(out.port)}`) return true;
  const local = isThisComputer(host, state.localIps);
  // The sources list holds only those heard within the last 15 s.
  return state.sources.some(
    (source) => source.resolume && (source.ip === host || (local && isThisComputer(source.ip, state.localIps))),
  );
}

/** The link of each output as the network status knows it, for the shared colour rule. */
export function outputLinks(
  outs: readonly Pick<OscOut, 'id' | 'host' | 'port' | 'connected'>[],
  state: Pick<OscNetState, 'stats' | 'tests' | 'sources' | 'localIps'>,
): OutputLink[] {
  return outs.map((out) => {
    const row = state.stats[targetKey({ host: normalizeHost(out.host).host, port: out.port })];
    return { connected: out.connected, failing: row ? failing(row) : false, answered: outAnswered(out, state) };
  });
}

// ------------------------------------------------------------------ Resolume's answers
type PortState = Pick<StoreData, 'resolumeInstances' | 'oscInputs' | 'ltc'>;

/** The port the program's OSC In listens on. */
export function programInPort(state: Pick<StoreData, 'oscInputs' | 'ltc'>): number {
  return oscListenerPort(state);
}

/** Resolume has been heard lately, or its preferences say it answers to a port we listen on. */
export function canHearResolume(): boolean {
  const { sources, resolume, localIps, alsoIn } = net();
  if (sources.some((source) => source.resolume && source.agoMs < SOURCE_FRESH_MS)) return true;
  if (!resolume?.found || !resolume.outOn) return false;
  if (!isThisComputer(normalizeHost(resolume.outHost).host, localIps)) return false;
  const port = Number(resolume.outPort);
  return port === programInPort(store()) || (alsoIn > 0 && port === alsoIn);
}

/**
 * The port Resolume on this computer sends its answers to when the program does not already
 * listen there (0 when it does, when nothing is known, or when the answers go elsewhere).
 */
export function resAnswersPort(state: PortState, prefs: ResolumePrefs | null, localIps: readonly string[]): number {
  if (!prefs?.found || !prefs.outOn) return 0;
  const port = Number(prefs.outPort);
  if (!validPort(port)) return 0;
  if (!isThisComputer(normalizeHost(prefs.outHost).host, localIps)) return 0;
  if (port === programInPort(state) || port === Number(prefs.inputPort)) return 0;
  const sentHere = state.resolumeInstances.some(
    (out) => isThisComputer(normalizeHost(out.host).host, localIps) && Number(out.port) === port,
  );
  return sentHere ? 0 : port;
}

function setNet(patch: Partial<OscNetState>): void {
  const current = net();
  const changed = (Object.keys(patch) as Array<keyof OscNetState>).some((key) => patch[key] !== current[key]);
  if (changed) useOscNet.setState(patch);
}

function preferencesOf(reply: unknown): ResolumePrefs | null {
  if (!reply || typeof reply !== 'object') return null;
  const prefs = reply as ResolumePrefs;
  return prefs.found ? prefs : null;
}

// ------------------------------------------------------------------ polling
function localIpsOf(route: unknown): string[] {
  const local = (route as { local?: unknown } | null)?.local;
  if (!Array.isArray(local)) return [];
  return local
    .map((row) => (row as { ip?: unknown } | null)?.ip)
    .filter((ip): ip is string => typeof ip === 'string' && ip !== '');
}

function sourcesOf(reply: unknown): OscSource[] {
  if (!Array.isArray(reply)) return [];
  return reply.filter(
    (row): row is OscSource =>
      !!row && typeof row === 'object' && typeof row.ip === 'string' && Number(row.agoMs) < SOURCE_FRESH_MS,
  );
}

function statsOf(reply: unknown): IdMap<TargetStats> {
  const stats = emptyMap<TargetStats>();
  if (!Array.isArray(reply)) return stats;
  for (const row of reply) {
    if (row && typeof row === 'object' && typeof row.target === 'string') stats[row.target] = row as TargetStats;
  }
  return stats;
}

const sourcesSignature = (sources: readonly OscSource[]) =>
  JSON.stringify(sources.map((source) => [source.ip, !!source.resolume]));

// ------------------------------------------------------------------ Test and Find
const outOf = (outId: string): OscOut | undefined => store().resolumeInstances.find((out) => out.id === outId);

function unique<T>(values: Iterable<T>): T[] {
  return [...new Set(values)];
}

/** The hosts and ports Find asks, in order. */
export function findCandidates(
  out: Pick<OscOut, 'host' | 'port'>,
  sources: readonly OscSource[],
): { hosts: string[]; ports: number[] } {
  const own = normalizeHost(out.host);
  const hosts = unique([
    ...sources.filter((source) => source.resolume).map((source) => source.ip),
    ...(own.valid ? [own.host] : []),
    '127.0.0.1',
    ...sources.filter((source) => !source.resolume).map((source) => source.ip),
  ]).slice(0, FIND_HOSTS_ASKED);
  const ports = unique([Number(out.port), ...USUAL_RESOLUME_PORTS]).filter(validPort);
  return { hosts, ports };
}

/** Resolume sources no OSC Out sends to. */
export function unmatchedResolume(
  sources: readonly OscSource[],
  outs: readonly Pick<OscOut, 'host'>[],
  localIps: readonly string[],
): OscSource[] {
  return sources.filter(
    (source) =>
      source.resolume &&
      !outs.some((out) => {
        const host = normalizeHost(out.host).host;
        return host === source.ip || (isThisComputer(host, localIps) && isThisComputer(source.ip, localIps));
      }),
  );
}

export type OscNetBridge = Pick<
  Bridge,
  | 'oscStatus'
  | 'oscResListen'
  | 'resolumeOscPrefs'
  | 'oscRouteCheck'
  | 'oscSources'
  | 'oscTargetsStatus'
  | 'oscLinkTest'
  | 'oscDiscover'
>;

export interface OscNetDeps {
  bridge: OscNetBridge;
  wait: Pick<OscWait, 'autoFollowMissing' | 'autoFollowModes' | 'watchNewShows'>;
}

/**
 * The OSC network polling, the extra listener and Test and Find of one page; what they learn is
 * written to `useOscNet`. Made once per page; a test makes its own.
 */
export function createOscNet(deps: OscNetDeps) {
  const { bridge } = deps;
  const { autoFollowMissing, autoFollowModes, watchNewShows } = deps.wait;

  /**
   * Asks the back end which port its OSC input listener holds. A failed start keeps the listener
   * that was there (or none), so the port the show asks for says nothing about what is bound.
   */
  async function refreshInBound(): Promise<number> {
    try {
      const reply = await bridge.oscStatus();
      const port = Array.isArray(reply) ? Number(reply[0]) : 0;
      setNet({ inBound: validPort(port) ? port : 0 });
    } catch {
      // a status query: an unreadable answer leaves what is known
    }
    return net().inBound;
  }

  let listenerRun: Promise<number> | null = null;

  let lastWantedPort = -1;

  let lastListenerAt = -Infinity;

  /** Opens (or closes) the extra listener on Resolume's answer port when that is needed. */
  function syncResListener(force = false): Promise<number> {
    if (listenerRun) return listenerRun;
    const { resolume, localIps, alsoIn } = net();
    const wanted = resAnswersPort(store(), resolume, localIps);
    const recent = monotonicMs() - lastListenerAt < LISTENER_RECHECK_MS;
    if (!force && wanted === lastWantedPort && (alsoIn === wanted || recent)) return Promise.resolve(alsoIn);
    lastWantedPort = wanted;
    lastListenerAt = monotonicMs();
    const run = (async () => {
      try {
        const reply = Number(await bridge.oscResListen(wanted));
        const port = Number.isFinite(reply) && reply > 0 ? reply : 0;
        const opened = port !== 0 && port !== net().alsoIn;
        setNet({ alsoIn: port, alsoErr: null });
        if (opened) setTimeout(() => void autoFollowMissing(true), AFTER_LISTENER_OPENED_MS);
        return port;
      } catch (error) {
        setNet({ alsoIn: 0, alsoErr: errorText(error) });
        return 0;
      } finally {
        listenerRun = null;
      }
    })();
    listenerRun = run;
    return run;
  }

  async function pollPreferences(): Promise<void> {
    const prefs = preferencesOf(await bridge.resolumeOscPrefs());
    if (JSON.stringify(prefs) !== JSON.stringify(net().resolume)) useOscNet.setState({ resolume: prefs });
  }

  let polling: (() => void) | null = null;

  /** Starts the network polling once per page life; the returned function stops it. */
  function startOscNetPolling(): () => void {
    if (polling) return () => undefined;
    let tick = 0;
    let statsText = '';
    const busy = new Set<string>();
    const step = (name: string, work: () => Promise<void>): void => {
      if (busy.has(name)) return;
      busy.add(name);
      work()
        .catch(() => undefined)
        .finally(() => busy.delete(name));
    };
    const round = (): void => {
      const n = tick;
      tick += 1;
      if (n % 5 === 0)
        step('prefs', async () => {
          await pollPreferences();
          await syncResListener();
          if (followMissing(store()).length > 0 && canHearResolume()) await autoFollowMissing();
        });
      if (n % 30 === 0)
        step('route', async () => {
          const ips = localIpsOf(await bridge.oscRouteCheck('127.0.0.1'));
          if (JSON.stringify(ips) !== JSON.stringify(net().localIps)) useOscNet.setState({ localIps: ips });
        });
      if (n % 2 === 0)
        step('sources', async () => {
          const sources = sourcesOf(await bridge.oscSources());
          if (sourcesSignature(sources) !== sourcesSignature(net().sources)) useOscNet.setState({ sources });
        });
      step('stats', async () => {
        const reply = await bridge.oscTargetsStatus();
        const text = JSON.stringify(reply);
        if (text === statsText) return;
        statsText = text;
        useOscNet.setState({ stats: statsOf(reply) });
      });
    };

    // A new OSC In port may make the extra listener needless or needed.
    let firstInPort = store().oscInputs[0]?.port;
    let inPortTimer: ReturnType<typeof setTimeout> | null = null;
    const unsubscribe = useStore.subscribe((state) => {
      const port = state.oscInputs[0]?.port;
      if (port === firstInPort) return;
      firstInPort = port;
      if (inPortTimer !== null) clearTimeout(inPortTimer);
      inPortTimer = setTimeout(() => {
        inPortTimer = null;
        void syncResListener(true);
      }, AFTER_IN_PORT_CHANGE_MS);
    });
    const stopWatch = watchNewShows();

    round();
    const interval = setInterval(round, 1000);
    const stop = (): void => {
      clearInterval(interval);
      if (inPortTimer !== null) clearTimeout(inPortTimer);
      unsubscribe();
      stopWatch();
      polling = null;
    };
    polling = stop;
    return stop;
  }

  let testSeq = 0;

  const latestTest = new Map<string, number>();

  /** Probes an OSC Out; only the latest Test of an output writes its result. */
  async function testOscOut(outId: string): Promise<string | null> {
    const out = outOf(outId);
    if (!out) return null;
    testSeq += 1;
    const seq = testSeq;
    latestTest.set(outId, seq);
    const { host, valid } = normalizeHost(out.host);
    const port = Number(out.port);
    const target = `${host}:${port}`;
    const write = (result: { state: string } & Partial<OscTestResult>): void => {
      if (latestTest.get(outId) !== seq) return;
      useOscNet.setState({ tests: mapWith(net().tests, outId, { ...result, target, seq, at: monotonicMs() }) });
    };
    if (!valid || !validPort(port)) {
      write({ state: 'invalid' });
      return 'invalid';
    }
    write({ state: 'testing' });
    useOscNet.setState({ testing: net().testing + 1 });
    let result: { state: string } & Partial<OscTestResult>;
    try {
      const reply = await bridge.oscLinkTest(host, port);
      const fields = reply && typeof reply === 'object' ? (reply as Partial<OscTestResult>) : {};
      result = { ...fields, state: typeof fields.state === 'string' ? fields.state : 'no_echo' };
    } catch (error) {
      result = { state: 'error', kind: 'app', error: errorText(error) };
    } finally {
      useOscNet.setState({ testing: Math.max(0, net().testing - 1) });
    }
    const latest = latestTest.get(outId) === seq;
    write(result);
    if (latest && result.state === 'echo')
      setTimeout(() => {
        void autoFollowModes();
        void autoFollowMissing(true);
      }, AFTER_ECHO_MS);
    return result.state;
  }

  function clearOscTest(outId: string): void {
    latestTest.delete(outId);
    if (Object.prototype.hasOwnProperty.call(net().tests, outId))
      useOscNet.setState({ tests: mapWithout(net().tests, [outId]) });
  }

  /** Looks for Resolume on the likely hosts and ports; a hit becomes the output's host and port. */
  async function findResolume(outId: string): Promise<unknown> {
    const out = outOf(outId);
    if (!out) return null;
    const setFind = (result: Omit<OscFindResult, 'at'>): void =>
      useOscNet.setState({ finds: mapWith(net().finds, outId, { ...result, at: monotonicMs() }) });
    setFind({ state: 'finding' });
    const { hosts, ports } = findCandidates(out, net().sources);
    let reply: unknown = null;
    try {
      reply = await bridge.oscDiscover(hosts, ports);
    } catch {
      reply = null;
    }
    const hit = reply as { host?: unknown; port?: unknown } | null;
    if (hit && typeof hit.host === 'string' && hit.host !== '' && validPort(hit.port)) {
      store().updateResolume(outId, { host: hit.host, port: hit.port });
      setFind({ state: 'found', host: hit.host, port: hit.port });
      clearOscTest(outId);
    } else {
      setFind({ state: 'none', hosts });
    }
    return reply;
  }

  /** Stops the polling and forgets the listener's last run and the Tests under way. */
  function dispose(): void {
    polling?.();
    listenerRun = null;
    lastWantedPort = -1;
    lastListenerAt = -Infinity;
    latestTest.clear();
  }

  return {
    refreshInBound,
    syncResListener,
    startOscNetPolling,
    testOscOut,
    clearOscTest,
    findResolume,
    dispose,
  };
}

export type OscNet = ReturnType<typeof createOscNet>;

/** The page's OSC network module. */
export const oscNet: OscNet = createOscNet({ bridge: pageBridge, wait: oscWait });
