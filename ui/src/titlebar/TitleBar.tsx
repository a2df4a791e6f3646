// The title bar: the brand, the six menus and the status chips. Menus open on a click of their
// label; while one is open, hovering another label switches to it; an item, a second click on
// the label or a press outside the bar closes it.

import { useEffect, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { bridge } from '../bridge';
import { showAlert } from '../dialogs/queue';
import type { FileOps } from '../fileops';
import { centerWindow, minimizeWindow, toggleMaximizeWindow } from '../host';
import { displayName, LANGUAGES, setLang, useLangStore, useT } from '../i18n';
import { formatTc } from '../model';
import { failing, normalizeHost, outAnswered, targetKey, useOscNet } from '../oscnet/oscNet';
import { useStore } from '../store/useStore';
import { toggleFullScreen } from '../transport';
import {
  aboutText,
  backupMode,
  compactTitleBar,
  fileChipText,
  fileChipTitle,
  padDesk,
  recentEntries,
  resolumeChip,
  shortcutListText,
  versionTag,
} from './bars';
import './titlebar.css';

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

export interface TitleBarProps {
  fileOps: TitleBarFileOps;
}

type MenuName = 'file' | 'edit' | 'view' | 'window' | 'help' | 'language';

type MenuEntry =
  | { kind: 'item'; label: string; run: () => unknown; shortcut?: string; title?: string; testid?: string; inert?: boolean }
  | { kind: 'head'; label: string }
  | { kind: 'sep' };

const MENUS: readonly MenuName[] = ['file', 'edit', 'view', 'window', 'help', 'language'];

type ItemExtra = Partial<Extract<MenuEntry, { kind: 'item' }>>;

const item = (label: string, run: () => unknown, shortcut?: string, extra: ItemExtra = {}): MenuEntry => ({
  kind: 'item',
  label,
  run,
  shortcut,
  ...extra,
});
const SEP: MenuEntry = { kind: 'sep' };

const BACKUP_BADGE = { send: 'backup.badgeSend', standby: 'backup.badgeStandby', alone: 'backup.badgeAlone' } as const;

export function TitleBar({ fileOps }: TitleBarProps) {
  const t = useT();
  const lang = useLangStore((state) => state.lang);
  const [open, setOpen] = useState<MenuName | null>(null);
  const [backendPresent, setBackendPresent] = useState(false);
  const barRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    void bridge.whenReady().then((present) => {
      if (live) setBackendPresent(present);
    });
    return () => {
      live = false;
    };
  }, []);

  // A press anywhere outside the bar closes the open menu.
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent): void => {
      if (!barRef.current?.contains(event.target as Node)) setOpen(null);
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [open]);

  const view = useStore(
    useShallow((s) => ({
      projectName: s.projectName,
      dirty: s.dirty,
      fps: s.fps,
      resolumeInstances: s.resolumeInstances,
      backupConfig: s.backupConfig,
      backupStatus: s.backupStatus,
      bpmLink: s.bpmLink,
      padLink: s.padLink,
    })),
  );
  const stats = useOscNet((s) => s.stats);
  const heard = useOscNet(useShallow((s) => ({ tests: s.tests, sources: s.sources, localIps: s.localIps })));

  const act = useStore.getState;
  const name = displayName(view.projectName, 'store.untitledProject');
  const recent = recentEntries(fileOps.recentFiles);

  const menus: Record<MenuName, MenuEntry[]> = {
    file: [
      item(t('menu.newFile'), fileOps.newFile, 'Ctrl+N', { testid: 'menu-new-file' }),
      item(t('menu.openFile'), fileOps.openFile, 'Ctrl+O'),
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
      item(t('menu.save'), fileOps.save, 'Ctrl+S'),
      item(t('menu.saveAs'), fileOps.saveAs, 'Ctrl+Shift+S'),
      SEP,
      item(t('menu.deleteFolder'), fileOps.closeFolder),
      item(t('menu.closeApp'), fileOps.closeApp),
    ],
    edit: [
      item(t('menu.undo'), () => act().undo(), 'Ctrl+Z'),
      item(t('menu.redo'), () => act().redo(), 'Ctrl+Y'),
      SEP,
      item(t('menu.cutClips'), () => act().copySelectedClips(true), 'Ctrl+X'),
      item(t('menu.copyClips'), () => act().copySelectedClips(false), 'Ctrl+C'),
      item(t('menu.pasteClipsAtPlayhead'), () => act().pasteClipsToActiveFolder(), 'Ctrl+V'),
      item(t('menu.deleteClips'), () => act().deleteSelectedClips(), 'Del'),
      SEP,
      item(t('menu.interfaceColor'), fileOps.openTheme),
      SEP,
      item(t('menu.ltcSettings'), fileOps.openLtcSettings),
    ],
    view: [
      item(t('menu.enterFullScreen'), () => toggleFullScreen(), 'Ctrl+F'),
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
      item(t('menu.fullScreenTile'), () => toggleFullScreen(), 'Ctrl+F'),
      SEP,
      item(t('mini.menu'), () => act().toggleMini()),
      SEP,
      item(t('menu.mainCueList', { name }), () => undefined, undefined, { inert: true }),
    ],
    help: [
      item(t('menu.keyboardShortcuts'), () => showAlert(t('menu.shortcutsTitle'), shortcutListText(t))),
      SEP,
      item(t('menu.about'), () => showAlert('Orvalis', aboutText(t, backendPresent))),
    ],
    language: LANGUAGES.map((language) =>
      item(`${language.code === lang ? '✓ ' : ''}${language.name}`, () => setLang(language.code), undefined, {
        testid: `menu-lang-${language.code}`,
      }),
    ),
  };

  const runItem = (entry: Extract<MenuEntry, { kind: 'item' }>): void => {
    setOpen(null);
    void Promise.resolve()
      .then(entry.run)
      .catch(() => undefined);
  };

  const compact = compactTitleBar(view.bpmLink, view.padLink, view.backupConfig);
  const mode = backupMode(view.backupConfig, view.backupStatus);
  const resolume = resolumeChip(
    view.resolumeInstances,
    (host, port) => {
      const normal = normalizeHost(host);
      const row = stats[targetKey({ host: normal.host, port })];
      return row ? failing(row) : false;
    },
    (instance) => outAnswered(instance, heard),
  );

  return (
    <div ref={barRef} className={compact ? 'titlebar compact' : 'titlebar'} data-testid="titlebar">
      <div className="tb-brand" data-testid="brand">
        <div className="tb-brand-name">
          <b>Orv</b>alis
        </div>
        <div className="tb-brand-maker">KESTROVA</div>
      </div>
      <nav className="tb-menus" data-testid="menubar">
        {MENUS.map((menu) => (
          <div key={menu} className="tb-menu">
            <button
              type="button"
              className={open === menu ? 'tb-menu-label open' : 'tb-menu-label'}
              data-testid={`menu-${menu}`}
              onClick={() => setOpen((current) => (current === menu ? null : menu))}
              onPointerEnter={() => setOpen((current) => (current && current !== menu ? menu : current))}
            >
              {t(`menu.${menu}`)}
            </button>
            {open === menu && (
              <div className="tb-menu-pop" role="menu" data-testid={`menu-pop-${menu}`}>
                {menus[menu].map((entry, index) => (
                  <MenuRow key={index} entry={entry} onRun={runItem} />
                ))}
              </div>
            )}
          </div>
        ))}
      </nav>
      <div className="tb-chips" data-testid="chips">
        <span className="statuschip" data-testid="chip-file" title={fileChipTitle(t, fileOps.currentPath, view.dirty)}>
          <span className={view.dirty ? 'dot warn' : 'dot on'} />
          {fileChipText(name, view.dirty, fileOps.busy)}
        </span>
        {!compact && (
          <>
            <span className="statuschip mono" data-testid="chip-fps" title={t('titlebar.frameRate')}>
              {`${view.fps} FPS`}
            </span>
            <MasterTimecode title={t('titlebar.masterTimecode')} />
          </>
        )}
        <span
          className="statuschip"
          data-testid="chip-resolume"
          title={resolume.failing > 0 ? t('titlebar.oscSendErrors', { n: resolume.failing }) : t('titlebar.resolumeConnections')}
        >
          <span className={`dot ${resolume.dot}`} />
          {` RES ${resolume.connected}/${resolume.total}`}
        </span>
        {mode !== 'off' && (
          <button
            type="button"
            className="statuschip tb-chip-button"
            data-testid="chip-backup"
            data-mode={mode}
            onClick={() => {
              if (!useStore.getState().panels.backup) act().togglePanel('backup');
            }}
          >
            <span className={mode === 'send' ? 'dot on' : mode === 'standby' ? 'dot standby' : 'dot off'} />
            {' BACKUP '}
            {!compact && t(BACKUP_BADGE[mode])}
          </button>
        )}
        {view.bpmLink.connected && (
          <span
            className="statuschip"
            data-testid="chip-bpm"
            title={`${t('titlebar.bpmLinked', { ver: versionTag(view.bpmLink.ver) })}\n${t('midirec.bpmHint')}`}
          >
            <span className="dot on" />
            OrvBPM
          </span>
        )}
        {view.padLink.connected && (
          <span
            className="statuschip"
            data-testid="chip-pad"
            title={`${t('titlebar.padTip', {
              ver: versionTag(view.padLink.ver),
              desk: padDesk(view.padLink),
              n: view.padLink.pads,
            })}\n${t('midirec.padLightHint')}`}
          >
            <span className="dot on" />
            {' Orv PadLight'}
          </span>
        )}
      </div>
    </div>
  );
}

function MenuRow({ entry, onRun }: { entry: MenuEntry; onRun: (entry: Extract<MenuEntry, { kind: 'item' }>) => void }) {
  if (entry.kind === 'sep') return <div className="tb-menu-sep" role="separator" />;
  if (entry.kind === 'head') return <div className="tb-menu-head">{entry.label}</div>;
  return (
    <button
      type="button"
      role="menuitem"
      className={entry.inert ? 'tb-menu-item inert' : 'tb-menu-item'}
      title={entry.title}
      data-testid={entry.testid}
      onClick={() => onRun(entry)}
    >
      <span className="tb-menu-item-label">{entry.label}</span>
      {entry.shortcut && <span className="tb-menu-item-key">{entry.shortcut}</span>}
    </button>
  );
}

/** The show's timecode: the one chip that changes on every tick, so it alone re-renders. */
function MasterTimecode({ title }: { title: string }) {
  const text = useStore((s) => formatTc(s.currentFrame, Math.round(s.fps)));
  return (
    <span className="statuschip mono live-text" data-testid="chip-tc" title={title}>
      {text}
    </span>
  );
}
