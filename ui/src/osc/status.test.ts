import { describe, expect, it } from 'vitest';
import type { OscTestResult } from '../oscnet/oscNet';
import { hostPatch } from './OscPanel';
import { formatLogTime } from './OscMonitor';
import { outStatusLines, routeAddresses, type StatusInput } from './status';

const ROUTE = {
  sameSubnet: true,
  via: 'wlan0',
  local: [
    { name: 'eth0', ip: '10.0.0.5', netmask: '255.0.0.0' },
    { name: 'wlan0', ip: '192.168.1.30', netmask: '255.255.255.0' },
  ],
};

const test = (patch: Partial<OscTestResult>): OscTestResult => ({
  state: 'no_echo',
  target: '192.168.1.20:7000',
  seq: 1,
  at: 0,
  ...patch,
});

const input = (patch: Partial<StatusInput> = {}): StatusInput => ({
  host: '192.168.1.20',
  port: 7000,
  route: ROUTE,
  find: undefined,
  test: undefined,
  stats: undefined,
  inPort: 7001,
  webRunning: false,
  webPort: 4040,
  mac: false,
  now: 100_000,
  ...patch,
});

const keys = (patch: Partial<StatusInput>) => outStatusLines(input(patch)).map((line) => line.key);
const line = (patch: Partial<StatusInput>, key: string) =>
  outStatusLines(input(patch)).find((candidate) => candidate.key === key);

describe('OSC Out status lines', () => {
  it.each<[string, Partial<StatusInput>, string[]]>([
    ['an empty host asks for one', { host: '', route: null }, ['osc.needHost']],
    ['an invalid host says so', { host: '192.168.1.300', route: null }, ['osc.hostInvalid']],
    ['a host off every local network warns', { route: { ...ROUTE, sameSubnet: false } }, ['osc.subnetWarn']],
    ['a fresh Find hit is shown', { find: { state: 'found', host: '10.0.0.9', port: 7000, at: 50_000 } }, ['osc.foundAt']],
    ['a Find older than a minute is not', { find: { state: 'found', host: '10.0.0.9', port: 7000, at: 39_000 } }, []],
    ['an answered Test', { test: test({ state: 'echo' }) }, ['osc.resultEcho']],
    ['a Test still running', { test: test({ state: 'testing' }) }, ['osc.testing']],
    ['a Test of an earlier host is not shown', { test: test({ state: 'echo', target: '192.168.1.21:7000' }) }, []],
    ['a Test of an earlier port is not shown', { test: test({ state: 'echo', target: '192.168.1.20:7001' }) }, []],
    ['a Test that reached our own input', { test: test({ state: 'self' }) }, ['osc.resultSelf']],
  ])('%s', (_, patch, expected) => {
    expect(keys(patch)).toEqual(expected);
  });

  it.each<[string | null, boolean, string | null]>([
    ['host_unreachable', false, 'osc.errHostUnreachable'],
    ['host_unreachable', true, 'osc.errHostUnreachableMac'],
    ['network_unreachable', false, 'osc.errNetworkUnreachable'],
    ['permission', false, 'osc.errPermission'],
    ['resolve', false, 'osc.errResolve'],
    ['app', false, null],
    ['weird', false, 'osc.errOther'],
  ])('a failed send of kind %s (Mac: %s) is explained by %s', (kind, mac, hint) => {
    const lines = outStatusLines(input({ mac, test: test({ state: 'error', kind, error: 'boom' }) }));
    expect(lines[0]).toEqual({ level: 'err', key: 'osc.resultError', params: { error: 'boom' } });
    expect(lines.slice(1).map((l) => l.key)).toEqual(hint ? [hint] : []);
  });

  it("a failing target's own error wins over the Test's answer", () => {
    const stats = { target: '192.168.1.20:7000', lastError: 'No route to host', kind: 'host_unreachable', lastErrAgoMs: 5, lastOkAgoMs: 900 };
    const lines = outStatusLines(input({ stats, test: test({ state: 'echo' }) }));
    expect(lines.map((l) => [l.key, l.params?.error])).toEqual([
      ['osc.resultError', 'No route to host'],
      ['osc.errHostUnreachable', undefined],
    ]);
  });

  it('no answer from a remote target: head, then the checklist with the firewall page on the outgoing address', () => {
    expect(keys({ test: test({}) })).toEqual([
      'osc.resultNoEcho',
      'osc.checkInput',
      'osc.checkFirewallWinOff',
      'osc.checkMonitor',
      'osc.checkOutgoing',
    ]);
    const running = input({ webRunning: true, webPort: 4141, test: test({}) });
    const firewall = outStatusLines(running).find((l) => l.key === 'osc.checkFirewallWin');
    expect(firewall?.params).toEqual({ url: 'http://192.168.1.30:4141/win' });
    expect(line({ test: test({}) }, 'osc.checkOutgoing')?.params).toEqual({ ip: '192.168.1.30', inPort: 7001 });
    // Without a route the address is left for the user to fill in.
    expect(line({ route: null, test: test({}) }, 'osc.checkFirewallWinOff')?.params).toEqual({
      url: 'http://<IP>:4040/win',
    });
  });

  it('no answer: a present neighbour, an absent one, and a local target', () => {
    expect(keys({ test: test({ neighbor: { present: true, mac: 'aa' } }) })[0]).toBe('osc.resultReached');
    expect(outStatusLines(input({ test: test({ neighbor: { present: false, mac: null } }) }))).toEqual([
      { level: 'err', key: 'osc.resultNoHost', params: { host: '192.168.1.20', ips: '10.0.0.5, 192.168.1.30' } },
    ]);
    const local = input({ host: '127.0.0.1', route: null, test: test({ target: '127.0.0.1:7000' }) });
    expect(outStatusLines(local).map((l) => l.key)).toEqual([
      'osc.resultNoEchoLocal',
      'osc.checkInput',
      'osc.checkMonitor',
      'osc.checkOutgoing',
    ]);
    expect(outStatusLines(local).at(-1)?.params).toEqual({ ip: '127.0.0.1', inPort: 7001 });
  });

  it('Find without a hit names the outgoing address, else 127.0.0.1', () => {
    const none = { state: 'none' as const, hosts: [], at: 99_000 };
    expect(line({ find: none }, 'osc.notFound')?.params).toEqual({ ip: '192.168.1.30', inPort: 7001 });
    expect(line({ find: none, route: null }, 'osc.notFound')?.params).toEqual({ ip: '127.0.0.1', inPort: 7001 });
  });

  it('the outgoing address is the one of the route interface, else the first local one', () => {
    expect(routeAddresses(ROUTE).outgoing).toBe('192.168.1.30');
    expect(routeAddresses({ ...ROUTE, via: 'tun9' }).outgoing).toBe('10.0.0.5');
    expect(routeAddresses(null)).toEqual({ ips: [], outgoing: null });
  });
});

describe('host field', () => {
  it.each<[string, number, object]>([
    ['192.168.1.20', 7000, {}],
    ['192,168,1,20', 7000, { host: '192.168.1.20' }],
    ['http://192.168.1.20:7001/', 7000, { host: '192.168.1.20', port: 7001 }],
    ['192.168.1.20:7000', 7000, { host: '192.168.1.20' }],
    ['', 7000, {}],
  ])('leaving %j (port %d) stores %j', (host, port, patch) => {
    expect(hostPatch({ host, port })).toEqual(patch);
  });
});

describe('monitor time', () => {
  it('is the 24-hour local time with milliseconds', () => {
    const at = new Date(2026, 0, 2, 21, 4, 5, 7).getTime();
    expect(formatLogTime(at)).toBe('21:04:05.007');
  });
});
