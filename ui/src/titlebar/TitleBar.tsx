// The title bar: the brand, the six menus and the status chips. Menus open on a click of their
// label; while one is open, hovering another label switches to it; an item, a second click on
// the label or a press outside the bar closes it.

import { useEffect, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { bridge } from '../bridge';
import { showAlert } from '../dialogs/queue';
import { displayName, useLangStore, useT } from '../i18n';
import { formatTc } from '../model';
import { failing, normalizeHost, outAnswered, targetKey, useOscNet } from '../oscnet/oscNet';
import { useStore } from '../store/useStore';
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
import { canvasTextPainter } from './canvasText';
import { buildMenus, type MenuEntry, type MenuName, type TitleBarFileOps } from './menus';
import './titlebar.css';

export type { TitleBarFileOps };

export interface TitleBarProps {
  fileOps: TitleBarFileOps;
}

const MENUS: readonly MenuName[] = ['file', 'edit', 'view', 'window', 'help', 'language'];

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

  const menus = buildMenus({
    t,
    fileOps,
    store: act,
    recent,
    name,
    lang,
    showShortcuts: () => showAlert(t('menu.shortcutsTitle'), shortcutListText(t)),
    showAbout: () => showAlert('Orvalis', aboutText(t, backendPresent)),
  });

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

/**
 * The show's timecode: the one chip that changes on every tick. It is drawn on a canvas (see
 * canvasText) and never re-renders for a tick; a page without a 2D canvas shows the text.
 */
function MasterTimecode({ title }: { title: string }) {
  const chipRef = useRef<HTMLSpanElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [noCanvas, setNoCanvas] = useState(false);
  const fps = useStore((s) => Math.round(s.fps));
  const text = useStore((s) => (noCanvas ? formatTc(s.currentFrame, fps) : ''));

  useEffect(() => {
    const chip = chipRef.current;
    const canvas = canvasRef.current;
    if (!chip || !canvas) return;
    const painter = canvasTextPainter(canvas, chip);
    if (!painter) {
      setNoCanvas(true);
      return;
    }
    let shown = '';
    const draw = (force = false) => {
      const next = formatTc(useStore.getState().currentFrame, fps);
      if (force || next !== shown) {
        shown = next;
        painter.draw(next);
      }
    };
    draw(true);
    const stopTicks = useStore.subscribe(() => draw());
    // The font may arrive after the first drawing, and a theme changes the colour.
    const again = () => {
      painter.restyle();
      draw(true);
    };
    document.fonts?.addEventListener('loadingdone', again);
    const themes = new MutationObserver(again);
    themes.observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'class'] });
    return () => {
      stopTicks();
      document.fonts?.removeEventListener('loadingdone', again);
      themes.disconnect();
    };
  }, [fps]);

  return (
    <span ref={chipRef} className="statuschip mono" data-testid="chip-tc" title={title}>
      {noCanvas ? text : <canvas ref={canvasRef} className="chip-tc-canvas" aria-hidden="true" />}
    </span>
  );
}
