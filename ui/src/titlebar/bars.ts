// What the title bar shows, worked out from plain values: the backup mode, the compact form,
// the recent-file entries, the chip texts and the two help texts. Pure, so the rules are
// tested without a page.

import type { BpmLink, PadLink } from '../model';
import { outputsDot, type LinkDot } from '../model/outputLink';

export type BackupMode = 'off' | 'alone' | 'standby' | 'send';

/** The recent files the File menu lists; the stored list keeps more. */
export const RECENT_SHOWN = 8;
export const VERSION = '3.1.1';

interface BackupStatusView {
  peers?: unknown;
  targets?: { mine?: unknown; others?: unknown };
}

function enabled(config: unknown): boolean {
  return config !== null && typeof config === 'object' && (config as { enabled?: unknown }).enabled === true;
}

/**
 * The backup mode the chip and the backup button show. The chip reads "off" only from the
 * configuration; the button (`needStatus`) also while no status has arrived yet.
 */
export function backupMode(config: unknown, status: unknown, needStatus = false): BackupMode {
  if (!enabled(config)) return 'off';
  if (status === null || typeof status !== 'object') return needStatus ? 'off' : 'alone';
  const view = status as BackupStatusView;
  const peers = Array.isArray(view.peers) ? view.peers : [];
  const anyAlive = peers.some(
    (peer) => peer !== null && typeof peer === 'object' && (peer as { alive?: unknown }).alive === true,
  );
  if (!anyAlive) return 'alone';
  const others = Number(view.targets?.others);
  // The back end counts this machine's own targets; none (0, or false from an older peer) is
  // standby while another machine sends.
  if (others > 0 && !(Number(view.targets?.mine) > 0)) return 'standby';
  return 'send';
}

/** The title bar drops its frame-rate and timecode chips while a companion link or backup runs. */
export function compactTitleBar(
  bpmLink: Pick<BpmLink, 'connected'>,
  padLink: Pick<PadLink, 'connected'>,
  backupConfig: unknown,
): boolean {
  return bpmLink.connected || padLink.connected || enabled(backupConfig);
}

export interface RecentEntry {
  path: string;
  /** The text after the last "/" or "\". */
  name: string;
}

export function recentEntries(paths: readonly string[]): RecentEntry[] {
  return paths.slice(0, RECENT_SHOWN).map((path) => ({ path, name: path.split(/[/\\]/).pop() || path }));
}

type Translate = (key: string, params?: Record<string, string | number>) => string;

const SHORTCUT_LINES: ReadonlyArray<readonly [key: string, head: boolean]> = [
  ['menu.shortcutsHeadFile', true],
  ['menu.shortcutsNewOpen', false],
  ['menu.shortcutsSave', false],
  ['menu.shortcutsHeadEdit', true],
  ['menu.shortcutsUndoRedo', false],
  ['menu.shortcutsClipboard', false],
  ['menu.shortcutsDuplicateSelectAll', false],
  ['menu.shortcutsDelete', false],
  ['menu.shortcutsHeadTransport', true],
  ['menu.shortcutsPlayHome', false],
  ['menu.shortcutsNudge', false],
  ['menu.shortcutsHeadTimeline', true],
  ['menu.shortcutsTools', false],
  ['menu.shortcutsWheel', false],
  ['menu.shortcutsMouse', false],
  ['menu.shortcutsHeadView', true],
  ['menu.shortcutsFullScreen', false],
];

/** The keyboard shortcut list: heads flush left, their lines indented by two blanks. */
export function shortcutListText(t: Translate): string {
  return SHORTCUT_LINES.map(([key, head]) => (head ? t(key) : `  ${t(key)}`)).join('\n');
}

export function aboutText(t: Translate, backendPresent: boolean): string {
  const engine = t(backendPresent ? 'menu.engineNative' : 'menu.engineBrowser');
  return t('menu.aboutText', { version: VERSION, engine });
}

/** The tooltip of the pad-light chip's desk: the layout and, when it differs, the controller. */
export function padDesk(padLink: Pick<PadLink, 'layout' | 'controller'>): string {
  const layout = padLink.layout.trim();
  const controller = padLink.controller.trim();
  if (!layout && !controller) return '—';
  if (!layout) return controller;
  if (!controller || controller === layout) return layout;
  return `${layout} (${controller})`;
}

export const versionTag = (ver: string): string => (ver ? `v${ver}` : '');

/** The file chip's text: the name, " *" while unsaved, " …" while a file operation runs. */
export function fileChipText(name: string, dirty: boolean, busy: boolean): string {
  return `${name}${dirty ? ' *' : ''}${busy ? ' …' : ''}`;
}

export function fileChipTitle(t: Translate, path: string | null, dirty: boolean): string {
  if (path) return t(dirty ? 'titlebar.fileUnsaved' : 'titlebar.fileSaved', { path });
  return t(dirty ? 'titlebar.notSavedYet' : 'titlebar.newProject');
}

export type ChipDot = LinkDot;

/**
 * Connected over total instances, how many connected ones fail to send, and the dot, by the
 * rule every view of the outputs shares (`outputsDot`): green only once the video server
 * answered, switched on but not heard from amber.
 */
export function resolumeChip<Instance extends { host: string; port: number; connected: boolean }>(
  instances: readonly Instance[],
  sendFails: (host: string, port: number) => boolean,
  answered: (instance: Instance) => boolean,
): { connected: number; total: number; failing: number; dot: ChipDot } {
  const links = instances.map((instance) => ({
    connected: instance.connected,
    failing: instance.connected && sendFails(instance.host, instance.port),
    answered: instance.connected && answered(instance),
  }));
  return {
    connected: links.filter((link) => link.connected).length,
    total: instances.length,
    failing: links.filter((link) => link.failing).length,
    dot: outputsDot(links),
  };
}
