// What the backup panel shows, worked out from the configuration and the status as plain values,
// so that the wording rules are tested without a page.

import { isPlainObject } from '../model/cleaners';
import { formatTc } from '../model/timecode';
import { sourceOf, type BackupConfig } from './backup';

type Translate = (key: string, params?: Record<string, string | number>) => string;

export interface MachineState {
  src: string;
  pos: number;
  fps: number;
  running: boolean;
  chasing: boolean;
}

export interface PeerView extends MachineState {
  id: string;
  name: string;
  ip: string;
  role: number;
  alive: boolean;
  sameShow: boolean;
}

export interface StatusView {
  me: MachineState | null;
  peers: PeerView[];
  mine: number;
  others: number;
  senders: string[];
  held: number;
  replayed: number;
  udpPort: number | null;
  httpPort: number | null;
  hasSource: boolean;
  sourceName: string;
  sync: { state: string; from: string; audio: number; of: number; error: string } | null;
}

const ROLE_KEYS = ['backup.roleMain', 'backup.roleBackup1', 'backup.roleBackup2'] as const;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const num = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

function machineOf(raw: Record<string, unknown>): MachineState {
  return {
    src: text(raw.src),
    pos: num(raw.pos),
    fps: num(raw.fps),
    running: raw.running === true,
    chasing: raw.chasing === true,
  };
}

export function statusView(status: unknown): StatusView | null {
  if (!isPlainObject(status)) return null;
  const targets = isPlainObject(status.targets) ? status.targets : {};
  const sync = isPlainObject(status.sync) ? status.sync : null;
  const port = (value: unknown): number | null => (Number(value) > 0 ? Number(value) : null);
  const source = sourceOf(status);
  return {
    me: isPlainObject(status.me) ? machineOf(status.me) : null,
    peers: (Array.isArray(status.peers) ? status.peers : []).filter(isPlainObject).map((peer) => ({
      ...machineOf(peer),
      id: text(peer.id),
      name: text(peer.name),
      ip: text(peer.ip),
      role: num(peer.role),
      alive: peer.alive === true,
      sameShow: peer.sameShow !== false,
    })),
    mine: num(targets.mine),
    others: num(targets.others),
    senders: Array.isArray(targets.senders) ? targets.senders.filter((s): s is string => typeof s === 'string' && s !== '') : [],
    held: num(status.held),
    replayed: num(status.replayed),
    udpPort: port(status.udpPort),
    httpPort: port(status.httpPort),
    hasSource: source !== null,
    sourceName: source?.name ?? '',
    sync: sync
      ? { state: text(sync.state), from: text(sync.from), audio: num(sync.audio), of: num(sync.of), error: text(sync.error) }
      : null,
  };
}

export function roleName(role: number, t: Translate): string {
  const key = ROLE_KEYS[Math.round(role) - 1];
  return key ? t(key) : String(role);
}

export function modeText(machine: Pick<MachineState, 'src' | 'running'>, t: Translate): string {
  if (machine.src === 'ltc') return t(machine.running ? 'backup.modeLtc' : 'backup.modeLtcNoSignal');
  if (machine.src === 'clock') return t('backup.modePlay');
  return t('backup.modeStopped');
}

export function positionText(machine: Pick<MachineState, 'pos' | 'fps'>): string {
  const fps = machine.fps || 30;
  return formatTc(Math.round(machine.pos), Math.max(1, Math.round(fps)));
}

export interface StateLine {
  tone: 'ok' | 'warn';
  text: string;
}

/** The line telling whether this machine sends the cues. */
export function stateLine(config: BackupConfig, status: StatusView | null, t: Translate): StateLine {
  if (!config.enabled) return { tone: 'warn', text: t('backup.stateOff') };
  if (!status || !status.peers.some((peer) => peer.alive)) return { tone: 'warn', text: t('backup.stateAlone') };
  const name = status.senders.join(', ') || '?';
  if (status.others > 0 && status.mine === 0) return { tone: 'warn', text: t('backup.stateStandby', { name }) };
  if (status.others > 0 && status.mine > 0) return { tone: 'ok', text: t('backup.stateMixed', { name }) };
  return { tone: 'ok', text: t('backup.stateSending') };
}

/** The show sync line of a following machine; null when it is not shown. */
export function syncLine(config: BackupConfig, status: StatusView | null, t: Translate): string | null {
  if (!config.enabled || !config.follow || !status) return null;
  if (!status.hasSource) return t('backup.syncLeader');
  const sync = status.sync;
  const from = sync?.from || status.sourceName || '?';
  switch (sync?.state) {
    case 'fetching':
      return sync.audio > 0
        ? t('backup.syncFetchingSongs', { name: from, n: sync.audio, of: sync.of })
        : t('backup.syncFetching', { name: from });
    case 'error':
      return t('backup.syncError', { name: from, error: sync.error });
    case 'applied':
    case 'same':
    case 'received':
      return t('backup.syncOk', { name: sync.from || status.sourceName || '?' });
    default:
      return t('backup.syncWaiting', { name: status.sourceName || '?' });
  }
}
