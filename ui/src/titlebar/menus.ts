// The title bar's menus as data: each entry's label, action and key label. The window's
// commands come from the command table, so a menu shows the key that runs it.

import type { FileOps } from '../fileops';
import { COMMANDS, shortcutOf, type CommandEnv, type CommandId } from '../commands/table';
import { centerWindow, minimizeWindow, toggleMaximizeWindow } from '../host';
import { LANGUAGES, setLang, type Translate } from '../i18n';
import type { Store } from '../store/types';
import { toggleFullScreen } from '../transport/fullScreen';

/** The file operations the menus start, with the two dialogs they open. */
export type TitleBarFileOps = Pick<
  FileOps,
  | 'newFile'
  | 'openFile'
  | 'openRecentPath'
  | 'recentFiles'
  | 'save'
  | 'saveAs'
  | 'closeFolder'
  | 'closeApp'
  | 'currentPath'
  | 'busy'
> & {
  openTheme(): void;
  openLtcSettings(): void;
};

export type MenuName = 'file' | 'edit' | 'view' | 'window' | 'help' | 'language';

export type MenuEntry =
  | { kind: 'item'; label: string; run: () => unknown; shortcut?: string; title?: string; testid?: string; inert?: boolean }
  | { kind: 'head'; label: string }
  | { kind: 'sep' };

type ItemExtra = Partial<Extract<MenuEntry, { kind: 'item' }>>;

const item = (label: string, run: () => unknown, shortcut?: string, extra: ItemExtra = {}): MenuEntry => ({
  kind: 'item',
  label,
  run,
  shortcut,
  ...extra,
});
const SEP: MenuEntry = { kind: 'sep' };

export interface MenuContext {
  t: Translate;
  fileOps: TitleBarFileOps;
  /** The store as it is when an entry is chosen. */
  store: () => Store;
  recent: ReadonlyArray<{ name: string; path: string }>;
  /** The show's name, for the window menu's cue list entry. */
  name: string;
  lang: string;
  showShortcuts(): unknown;
  showAbout(): unknown;
}

export function buildMenus(ctx: MenuContext): Record<MenuName, MenuEntry[]> {
  const { t, fileOps, recent, name, lang } = ctx;
  const act = ctx.store;
  const commandEnv = (): CommandEnv<Store> => ({ store: act(), file: fileOps, toggleFullScreen });
  /** A menu entry of the command table: its label, its key, its action. */
  const command = (id: CommandId, extra: ItemExtra = {}, label?: string): MenuEntry => {
    const entry = COMMANDS[id];
    return item(label ?? t(entry.label ?? id), () => entry.run(commandEnv()), shortcutOf(entry), extra);
  };

  return {
    file: [
      command('newFile', { testid: 'menu-new-file' }),
      command('openFile'),
      ...(recent.length > 0
        ? [
            { kind: 'head', label: t('menu.openRecent') } as MenuEntry,
            ...recent.map((entry) =>
              item(`📄 ${entry.name}`, () => fileOps.openRecentPath(entry.path), undefined, {
                title: entry.path,
                testid: 'menu-recent',
              }),
            ),
          ]
        : []),
      SEP,
      command('save'),
      command('saveAs'),
      SEP,
      item(t('menu.deleteFolder'), fileOps.closeFolder),
      item(t('menu.closeApp'), fileOps.closeApp),
    ],
    edit: [
      command('undo'),
      command('redo'),
      SEP,
      command('cutClips'),
      command('copyClips'),
      command('pasteClips'),
      command('deleteClips'),
      SEP,
      item(t('menu.interfaceColor'), fileOps.openTheme),
      SEP,
      item(t('menu.ltcSettings'), fileOps.openLtcSettings),
    ],
    view: [
      command('fullScreen'),
      SEP,
      item(t('menu.ltcWaveform'), () => act().togglePanel('waveform')),
      item(t('menu.oscMonitor'), () => act().toggleOscMonitor()),
      SEP,
      item(t('menu.addressOsc'), () => act().togglePanel('resolume')),
      item(t('menu.webRemotePanel'), () => act().togglePanel('webremote')),
      item(t('backup.menu'), () => act().togglePanel('backup')),
      item(t('touchosc.menu'), () => act().togglePanel('touchosc')),
    ],
    window: [
      item(t('menu.minimize'), minimizeWindow),
      item(t('menu.zoomMaximize'), toggleMaximizeWindow),
      item(t('menu.center'), centerWindow),
      SEP,
      command('fullScreen', {}, t('menu.fullScreenTile')),
      SEP,
      item(t('mini.menu'), () => act().toggleMini()),
      SEP,
      item(t('menu.mainCueList', { name }), () => undefined, undefined, { inert: true }),
    ],
    help: [
      item(t('menu.keyboardShortcuts'), ctx.showShortcuts),
      SEP,
      item(t('menu.about'), ctx.showAbout),
    ],
    language: LANGUAGES.map((language) =>
      item(`${language.code === lang ? '✓ ' : ''}${language.name}`, () => setLang(language.code), undefined, {
        testid: `menu-lang-${language.code}`,
      }),
    ),
  };
}
