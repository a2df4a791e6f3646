// What the status block under an OSC Out says: the host's own problems, the route check, the
// last Find and the last Test of the output's current target, each as a line with its level and
// text key. Pure: the component gathers the inputs and draws the lines.

import {
  failing,
  isLoopback,
  normalizeHost,
  type OscFindResult,
  type OscTestResult,
  type TargetStats,
} from '../oscnet/oscNet';

export type StatusLevel = 'ok' | 'warn' | 'err' | 'info';

export interface StatusLine {
  level: StatusLevel;
  key: string;
  params?: Record<string, string | number>;
  /** One step of the checklist under a Test without answer. */
  check?: boolean;
}

export interface RouteRow {
  name?: string;
  ip?: string;
  netmask?: string;
}

export interface RouteInfo {
  sameSubnet?: boolean;
  via?: string | null;
  local?: RouteRow[];
}

export interface StatusInput {
  host: string;
  port: number;
  /** The route check of the current host, when one answered. */
  route: RouteInfo | null;
  find: OscFindResult | undefined;
  test: OscTestResult | undefined;
  stats: TargetStats | undefined;
  inPort: number;
  webRunning: boolean;
  webPort: number;
  mac: boolean;
  /** Monotonic milliseconds, the clock of the Find results. */
  now: number;
}

/** A Find result is shown this long. */
export const FIND_SHOWN_MS = 60_000;

export function routeOf(value: unknown): RouteInfo | null {
  return value && typeof value === 'object' ? (value as RouteInfo) : null;
}

function localIpsOf(route: RouteInfo | null): string[] {
  if (!Array.isArray(route?.local)) return [];
  return route.local.map((row) => row?.ip).filter((ip): ip is string => typeof ip === 'string' && ip !== '');
}

/** This computer's addresses and the one the host is reached through (else the first). */
export function routeAddresses(route: RouteInfo | null): { ips: string[]; outgoing: string | null } {
  const ips = localIpsOf(route);
  const via = route?.via ? route.local?.find((row) => row?.name === route.via)?.ip : undefined;
  return { ips, outgoing: via || ips[0] || null };
}

/** The error hint of a failed send, by the kind the back end gave. */
export function errorHint(kind: string | null | undefined, host: string, mac: boolean): StatusLine | null {
  switch (kind) {
    case 'host_unreachable':
      return { level: 'err', key: mac ? 'osc.errHostUnreachableMac' : 'osc.errHostUnreachable' };
    case 'network_unreachable':
      return { level: 'err', key: 'osc.errNetworkUnreachable', params: { host } };
    case 'permission':
      return { level: 'err', key: 'osc.errPermission' };
    case 'resolve':
      return { level: 'err', key: 'osc.errResolve', params: { host } };
    case 'app':
      return null;
    default:
      return { level: 'err', key: 'osc.errOther' };
  }
}

interface Neighbor {
  present?: boolean;
}

function testLines(input: StatusInput, host: string, target: string): StatusLine[] {
  const { test, stats } = input;
  if (!test || test.target !== target) return [];
  if (test.state === 'testing') return [{ level: 'info', key: 'osc.testing' }];
  if (test.state === 'self') return [{ level: 'err', key: 'osc.resultSelf', params: { port: input.port } }];
  if (failing(stats) || test.state === 'error') {
    const error = (failing(stats) ? stats?.lastError : null) || test.error || '?';
    const kind = failing(stats) ? stats?.kind : test.kind;
    const hint = errorHint(kind, host, input.mac);
    return [{ level: 'err', key: 'osc.resultError', params: { error } }, ...(hint ? [hint] : [])];
  }
  if (test.state === 'echo') return [{ level: 'ok', key: 'osc.resultEcho' }];
  if (test.state !== 'no_echo') return [];

  const route = input.route ?? routeOf(test.route);
  const { ips, outgoing } = routeAddresses(route);
  const ipsText = ips.length > 0 ? ips.join(', ') : '—';
  const neighbor = test.neighbor && typeof test.neighbor === 'object' ? (test.neighbor as Neighbor) : null;
  if (neighbor && neighbor.present === false)
    return [{ level: 'err', key: 'osc.resultNoHost', params: { host, ips: ipsText } }];
  const local = test.localTarget === true || isLoopback(host);
  const head: StatusLine = neighbor?.present
    ? { level: 'warn', key: 'osc.resultReached', params: { host, target } }
    : local
      ? { level: 'warn', key: 'osc.resultNoEchoLocal', params: { target } }
      : { level: 'warn', key: 'osc.resultNoEcho', params: { target } };
  const checks: StatusLine[] = [{ level: 'warn', key: 'osc.checkInput', params: { port: input.port }, check: true }];
  if (!local) {
    const url = `http://${outgoing ?? '<IP>'}:${input.webPort}/win`;
    const key = input.webRunning && outgoing ? 'osc.checkFirewallWin' : 'osc.checkFirewallWinOff';
    checks.push({ level: 'warn', key, params: { url }, check: true });
  }
  checks.push({ level: 'warn', key: 'osc.checkMonitor', check: true });
  checks.push({
    level: 'warn',
    key: 'osc.checkOutgoing',
    params: { ip: local ? '127.0.0.1' : (outgoing ?? '?'), inPort: input.inPort },
    check: true,
  });
  return [head, ...checks];
}

/** The status lines of one OSC Out, in the order they are shown. */
export function outStatusLines(input: StatusInput): StatusLine[] {
  const normal = normalizeHost(input.host);
  const host = normal.host;
  const target = `${host}:${input.port}`;
  const lines: StatusLine[] = [];
  if (host === '') lines.push({ level: 'warn', key: 'osc.needHost' });
  else if (!normal.valid) lines.push({ level: 'err', key: 'osc.hostInvalid' });
  // The addresses come from the route check, else from the route the current Test brought.
  const testRoute = input.test?.target === target ? routeOf(input.test.route) : null;
  const routeIps = routeAddresses(input.route ?? testRoute);
  if (input.route && input.route.sameSubnet === false)
    lines.push({
      level: 'warn',
      key: 'osc.subnetWarn',
      params: { host, ips: routeIps.ips.length > 0 ? routeIps.ips.join(', ') : '—' },
    });
  const find = input.find;
  if (find && input.now - find.at < FIND_SHOWN_MS) {
    if (find.state === 'found')
      lines.push({ level: 'ok', key: 'osc.foundAt', params: { host: find.host ?? '', port: find.port ?? '' } });
    else if (find.state === 'none')
      lines.push({
        level: 'warn',
        key: 'osc.notFound',
        params: { ip: routeIps.outgoing ?? '127.0.0.1', inPort: input.inPort },
      });
  }
  lines.push(...testLines(input, host, target));
  return lines;
}

/** The counter row: messages sent and errors, red while the last send failed. */
export function statsLine(stats: TargetStats | undefined): { sent: number; errors: number; failing: boolean } {
  return { sent: Number(stats?.sent) || 0, errors: Number(stats?.errors) || 0, failing: failing(stats) };
}
