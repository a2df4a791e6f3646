// What the web remote panel shows of the back end's network reports: the replies read into plain
// records, the network prefix a phone must share, the age of a client, the labels of interface
// kinds and device classes, the firewall line, and the chain that finds this computer's
// addresses from whichever report answers.

import type { Translate } from '../i18n';

/** One LAN address of this computer as the back end reports it. */
export interface NetInterface {
  name: string;
  ip: string;
  netmask: string;
  kind: string;
  port: string;
}

/** A browser that reached the web server. */
export interface WebClient {
  ip: string;
  device: string;
  agoMs: number;
  hits: number;
  path: string;
  local: boolean;
}

export interface FirewallState {
  supported: boolean;
  enabled: boolean;
  blockAll: boolean;
  app: string;
}

export interface WebDiag {
  running: boolean;
  port: number;
  ifaces: NetInterface[];
  clients: WebClient[];
  firewall: FirewallState;
}

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The entries of an interface list that carry an address; anything that is not a list gives none. */
export function readInterfaces(value: unknown): NetInterface[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).flatMap((entry) => {
    const ip = text(entry.ip);
    if (!ip) return [];
    return [{ name: text(entry.name), ip, netmask: text(entry.netmask), kind: text(entry.kind), port: text(entry.port) }];
  });
}

export function readFirewall(value: unknown): FirewallState {
  const fw = isObject(value) ? value : {};
  return { supported: fw.supported === true, enabled: fw.enabled === true, blockAll: fw.blockAll === true, app: text(fw.app) };
}

/** A `web_diag` reply as a record; null for anything that is not an object. */
export function readDiag(value: unknown): WebDiag | null {
  if (!isObject(value)) return null;
  const clients = Array.isArray(value.clients) ? value.clients.filter(isObject) : [];
  return {
    running: value.running === true,
    port: num(value.port),
    ifaces: readInterfaces(value.ifaces),
    clients: clients.map((c) => ({
      ip: text(c.ip),
      device: text(c.device),
      agoMs: num(c.agoMs),
      hits: num(c.hits),
      path: text(c.path),
      local: c.local === true,
    })),
    firewall: readFirewall(value.firewall),
  };
}

/** Four numbers 0..255 separated by points, else null. */
function quad(value: string): number[] | null {
  const parts = value.trim().split('.');
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part))) return null;
  const numbers = parts.map(Number);
  return numbers.every((n) => n <= 255) ? numbers : null;
}

function oneBits(byte: number): number {
  let count = 0;
  for (let b = byte; b > 0; b >>= 1) count += b & 1;
  return count;
}

/**
 * The network a device must be on to reach `ip`: "192.168.1.x" for a /24, "192.168.x.x" for a
 * /16, else the masked address and the prefix length ("192.168.1.0/25"). Without a readable
 * address and mask, the address itself (empty when there is none).
 */
export function networkPrefix(ip: string, netmask: string): string {
  const address = quad(ip);
  const mask = quad(netmask);
  if (!address || !mask) return ip.trim();
  const bits = mask.reduce((sum, byte) => sum + oneBits(byte), 0);
  if (bits === 24) return `${address.slice(0, 3).join('.')}.x`;
  if (bits === 16) return `${address.slice(0, 2).join('.')}.x.x`;
  return `${address.map((byte, i) => byte & mask[i]).join('.')}/${bits}`;
}

/** How long ago a client was last seen: "just now" below 3 s, seconds below 90 s, else minutes. */
export function ageText(agoMs: number, t: Translate): string {
  const n = Math.round(agoMs / 1000);
  if (n < 3) return t('remote.agoNow');
  if (n < 90) return t('remote.agoSec', { n });
  return t('remote.agoMin', { n: Math.round(n / 60) });
}

const KIND_KEYS: Readonly<Record<string, string>> = {
  ethernet: 'remote.kindEthernet',
  wifi: 'remote.kindWifi',
  hotspot: 'remote.kindHotspot',
  iphone: 'remote.kindIphone',
  usb: 'remote.kindUsb',
  bridge: 'remote.kindBridge',
  direct: 'remote.kindDirect',
  lan: 'remote.kindLan',
};

const DEVICE_KEYS: Readonly<Record<string, string>> = {
  iphone: 'remote.devIphone',
  ipad: 'remote.devIpad',
  android: 'remote.devAndroid',
  windows: 'remote.devWindows',
  mac: 'remote.devMac',
  linux: 'remote.devLinux',
};

export const kindKey = (kind: string): string => (Object.hasOwn(KIND_KEYS, kind) ? KIND_KEYS[kind] : 'remote.kindLan');
export const deviceKey = (device: string): string =>
  Object.hasOwn(DEVICE_KEYS, device) ? DEVICE_KEYS[device] : 'remote.devOther';

export const serverUrl = (ip: string, port: number, path = ''): string => `http://${ip}:${port}${path}`;

export type Tone = 'error' | 'warn' | 'ok';

export interface FirewallLine {
  key: string;
  tone: Tone;
  /** Something keeps devices out: the fix button is offered. */
  problem: boolean;
}

/** The firewall line, or null when the system cannot report the firewall or it is off. */
export function firewallLine(fw: FirewallState | null | undefined): FirewallLine | null {
  if (!fw || !fw.supported || !fw.enabled) return null;
  const problem = fw.blockAll || fw.app !== 'allowed';
  if (fw.blockAll) return { key: 'remote.fwBlockAll', tone: 'error', problem };
  if (fw.app === 'blocked') return { key: 'remote.fwBlocked', tone: 'error', problem };
  if (fw.app === 'allowed') return { key: 'remote.fwAllowed', tone: 'ok', problem };
  return { key: 'remote.fwOn', tone: 'warn', problem };
}

/** The back-end reports the address search asks, in the order it asks them. */
export interface AddressSources {
  diag(): Promise<unknown>;
  listIps(): Promise<unknown>;
  localIp(): Promise<unknown>;
}

export interface AddressRefresh {
  /** The new diagnosis; absent when the report failed (the last one stays). */
  diag?: WebDiag;
  ifaces: NetInterface[];
}

async function attempt(ask: () => Promise<unknown>): Promise<unknown> {
  try {
    return await ask();
  } catch {
    return undefined;
  }
}

/**
 * The diagnosis and the interface list: the diagnosis's own list when it has one, else the
 * address list, else the one local address. A failing report falls through to the next.
 */
export async function findAddresses(sources: AddressSources): Promise<AddressRefresh> {
  const diag = readDiag(await attempt(() => sources.diag())) ?? undefined;
  if (diag && diag.ifaces.length > 0) return { diag, ifaces: diag.ifaces };
  const listed = readInterfaces(await attempt(() => sources.listIps()));
  if (listed.length > 0) return { diag, ifaces: listed };
  const local = await attempt(() => sources.localIp());
  const ip = typeof local === 'string' && local.trim() ? local.trim() : '127.0.0.1';
  return { diag, ifaces: [{ name: 'local', ip, netmask: '', kind: 'lan', port: '' }] };
}
