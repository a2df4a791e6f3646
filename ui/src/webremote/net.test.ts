import { describe, expect, it } from 'vitest';
import { translate } from '../i18n';
import { storedWebPort, storeWebPort } from '../session';
import { memoryStorage } from '../session/testHost';
import { ageText, findAddresses, firewallLine, networkPrefix, readDiag, type AddressSources } from './net';

const en = (key: string, params?: Record<string, unknown>) => translate('en', key, params);

describe('networkPrefix', () => {
  it.each([
    ['192.168.1.20', '255.255.255.0', '192.168.1.x'],
    ['192.168.1.20', '255.255.0.0', '192.168.x.x'],
    ['192.168.1.20', '255.255.255.128', '192.168.1.0/25'],
    ['10.1.2.3', '255.0.0.0', '10.0.0.0/8'],
    ['192.168.1.20', '', '192.168.1.20'],
    ['192.168.1.20', '255.255.256.0', '192.168.1.20'],
    ['fe80::1', '255.255.255.0', 'fe80::1'],
    ['', '', ''],
  ])('%s with mask "%s" gives %s', (ip, mask, prefix) => {
    expect(networkPrefix(ip, mask)).toBe(prefix);
  });
});

describe('ageText', () => {
  it.each([
    [2400, 'just now'],
    [2600, '3 s ago'],
    [89_400, '89 s ago'],
    [89_600, '2 min ago'],
    [95_000, '2 min ago'],
    [600_000, '10 min ago'],
  ])('a client seen %i ms ago: "%s"', (agoMs, shown) => {
    expect(ageText(agoMs, en)).toBe(shown);
  });
});

describe('firewallLine', () => {
  const fw = (over: object) => ({ supported: true, enabled: true, blockAll: false, app: 'allowed', ...over });
  it.each([
    ['not supported (this system)', fw({ supported: false, app: 'blocked' }), null],
    ['switched off', fw({ enabled: false, blockAll: true }), null],
    ['blocking everything', fw({ blockAll: true }), { key: 'remote.fwBlockAll', tone: 'error', problem: true }],
    ['blocking the app', fw({ app: 'blocked' }), { key: 'remote.fwBlocked', tone: 'error', problem: true }],
    ['allowing the app', fw({}), { key: 'remote.fwAllowed', tone: 'ok', problem: false }],
    ['unsure about the app', fw({ app: 'unknown' }), { key: 'remote.fwOn', tone: 'warn', problem: true }],
  ])('%s', (_name, state, line) => {
    expect(firewallLine(state)).toEqual(line);
  });

  it('is hidden for the reply web_diag gives on this system', () => {
    const diag = readDiag({ running: true, port: 4040, ifaces: [], clients: [], firewall: { supported: false } });
    expect(firewallLine(diag?.firewall)).toBeNull();
  });
});

describe('findAddresses', () => {
  const eth = { name: 'eth0', ip: '192.168.1.20', netmask: '255.255.255.0', kind: 'ethernet', port: '' };
  const wifi = { name: 'wlan0', ip: '10.0.0.5', netmask: '255.255.255.0', kind: 'wifi', port: '' };
  const reject = () => Promise.reject('no back end');
  const sources = (over: Partial<AddressSources>): AddressSources & { asked: string[] } => {
    const asked: string[] = [];
    const ask = (name: keyof AddressSources) => () => {
      asked.push(name);
      return (over[name] ?? reject)();
    };
    return { asked, diag: ask('diag'), listIps: ask('listIps'), localIp: ask('localIp') };
  };

  it('takes the diagnosis and its own list and asks nothing more', async () => {
    const src = sources({ diag: async () => ({ running: true, port: 4041, ifaces: [eth, wifi], clients: [] }) });
    const found = await findAddresses(src);
    expect(found.ifaces.map((i) => i.ip)).toEqual(['192.168.1.20', '10.0.0.5']);
    expect(found.diag?.port).toBe(4041);
    expect(src.asked).toEqual(['diag']);
  });

  it('keeps the diagnosis but takes the address list when the diagnosis lists none', async () => {
    const src = sources({ diag: async () => ({ running: false, ifaces: [] }), listIps: async () => [wifi] });
    const found = await findAddresses(src);
    expect(found.diag?.running).toBe(false);
    expect(found.ifaces).toEqual([wifi]);
  });

  it.each([
    ['the local address', async () => '192.168.7.7', '192.168.7.7'],
    ['127.0.0.1 when that fails too', reject, '127.0.0.1'],
    ['127.0.0.1 for an empty reply', async () => '', '127.0.0.1'],
  ])('falls through failing reports to %s', async (_name, localIp, ip) => {
    const src = sources({ diag: async () => null, listIps: async () => [], localIp });
    const found = await findAddresses(src);
    expect(found.diag).toBeUndefined();
    expect(found.ifaces).toEqual([{ name: 'local', ip, netmask: '', kind: 'lan', port: '' }]);
    expect(src.asked).toEqual(['diag', 'listIps', 'localIp']);
  });
});

describe('the port field', () => {
  it.each([
    [5050, '5050', 5050],
    [70000, '70000', 4040],
    [0, '0', 4040],
  ])('stores %i as "%s"; the next mount reads %i', (typed, kept, read) => {
    const storage = memoryStorage();
    storeWebPort(typed, storage);
    expect(storage.values.get('orvl.webPort')).toBe(kept);
    expect(storedWebPort(storage)).toBe(read);
  });
});
