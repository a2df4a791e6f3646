// The main window: its layout (title bar and toolbar, the left column with the cue list and the
// music library, the centre with counters, timeline and inspector, the side panels on the
// right, the bottom dock, the floating dialogs), its page-wide behaviours, the OSC input, the
// web remote's actions and the publishing of the show's state. Each view sits in its own
// boundary, so a fault in one leaves the others working.

import { useEffect, useState } from 'react';
import { Divider } from './app/Divider';
import { BackupPanel } from './backup';
import { bodyColumns, dockShown, NARROW_LEFT_PX, rightColumnShown } from './app/layout';
import { useLayout, usePanelsStorage } from './app/useLayout';
import { useMini } from './app/useMini';
import { useOscInput } from './app/useOscInput';
import { usePageWide } from './app/usePageWide';
import { useRemote } from './app/useRemote';
import { PanelBoundary } from './boot/PanelBoundary';
import { useBootSequence } from './boot/useBootSequence';
import { CountersBar } from './counters';
import { CueList } from './cuelist';
import { DialogHost } from './dialogs/DialogHost';
import { useFileOps } from './fileops';
import { useT } from './i18n';
import { Inspector } from './inspector';
import { LtcSettings } from './ltcsettings';
import { MusicLibrary, useMusicPlayback } from './music';
import { ClipNoteDialog, MusicNotes } from './notes';
import { BottomDock, LiquidBackground, OscPanel } from './osc';
import { ContextMenuHost } from './pointer';
import { MiniScopeKeeper } from './scope';
import { oscNet } from './oscnet/oscNet';
import { useStore } from './store/useStore';
import { loadTheme, ThemeDialog, type ThemeValue } from './theme';
import { Timeline } from './timeline/Timeline';
import { TitleBar } from './titlebar';
import { Toolbar } from './toolbar';
import { KeyboardShortcuts, useTransport } from './transport';
import { MiniTouchOscPanel } from './touchosc/MiniTouchOscPanel';
import { WebRemotePanel } from './webremote';

export function App() {
  const t = useT();
  const fileOps = useFileOps();
  useBootSequence(fileOps);

  const [theme, setTheme] = useState<ThemeValue>(loadTheme);
  const [themeOpen, setThemeOpen] = useState(false);
  const [ltcSettingsOpen, setLtcSettingsOpen] = useState(false);
  usePageWide(theme);

  const [sizes, setSize] = useLayout();
  usePanelsStorage();
  useOscInput();
  // The OSC network status is polled for the page's whole life (started once, never stopped).
  useEffect(() => {
    oscNet.startOscNetPolling();
  }, []);
  useMusicPlayback();
  useMini();
  useRemote(theme);
  const transport = useTransport();

  // The quit request of the back end runs the file operations' quit flow while a window is up.
  const { requestQuit } = fileOps;
  useEffect(() => {
    window.__orvlQuit = () => void requestQuit();
    return () => {
      window.__orvlQuit = null;
    };
  }, [requestQuit]);

  const panels = useStore((state) => state.panels);
  const showOscMonitor = useStore((state) => state.showOscMonitor);
  const right = rightColumnShown(panels);
  const dock = dockShown(panels, showOscMonitor);

  return (
    <>
      <LiquidBackground />
      <div className="app booted chrome-ready" data-testid="app">
        <PanelBoundary label={t('app.panelTitleBar')}>
          <TitleBar
            fileOps={{ ...fileOps, openTheme: () => setThemeOpen(true), openLtcSettings: () => setLtcSettingsOpen(true) }}
          />
        </PanelBoundary>
        <PanelBoundary label={t('app.panelToolbar')}>
          <Toolbar transport={transport} />
        </PanelBoundary>
        <div className="main-area">
          <div className="body" data-testid="app-body" style={{ gridTemplateColumns: bodyColumns(sizes, right) }}>
            <div className={sizes.leftW < NARROW_LEFT_PX ? 'col left narrow' : 'col left'} data-testid="col-left">
              <div
                className="slot cue-list"
                data-testid="slot-cue-list"
                style={{ flex: '0 1 auto', height: Math.max(120, sizes.cueListH), minHeight: 120, overflow: 'auto' }}
              >
                <PanelBoundary label={t('app.panelCueList')}>
                  <CueList />
                </PanelBoundary>
              </div>
              <Divider
                size="cueListH"
                value={sizes.cueListH}
                onChange={setSize}
                orientation="horizontal"
                title={t('app.resizeCueListMusic')}
                testid="divider-cue-list"
              />
              <div
                className="slot music-library"
                data-testid="slot-music"
                style={{ flex: 1, minHeight: 100, overflow: 'auto' }}
              >
                <PanelBoundary label={t('app.panelMusicLibrary')}>
                  <MusicLibrary />
                </PanelBoundary>
              </div>
            </div>
            <Divider
              size="leftW"
              value={sizes.leftW}
              onChange={setSize}
              orientation="vertical"
              title={t('app.resizeLeft')}
              testid="divider-left"
            />
            <div className="col center" data-testid="col-center">
              <PanelBoundary label={t('app.panelCounters')}>
                <CountersBar transport={transport} />
              </PanelBoundary>
              <div
                className="slot timeline"
                data-testid="slot-timeline"
                style={{ flex: '0 1 auto', height: Math.max(140, sizes.timelineH), minHeight: 140 }}
              >
                <PanelBoundary label={t('app.panelTimeline')}>
                  <Timeline transport={transport} />
                </PanelBoundary>
              </div>
              <Divider
                size="timelineH"
                value={sizes.timelineH}
                onChange={setSize}
                orientation="horizontal"
                title={t('app.resizeTimelineInspector')}
                testid="divider-timeline"
              />
              <div className="center-bottom" data-testid="slot-inspector">
                <PanelBoundary label={t('app.panelCueInspector')}>
                  <Inspector />
                </PanelBoundary>
              </div>
            </div>
            {right && (
              <>
                <Divider
                  size="rightW"
                  value={sizes.rightW}
                  onChange={setSize}
                  orientation="vertical"
                  title={t('app.resizeRight')}
                  testid="divider-right"
                />
                <div className="col right" data-testid="col-right">
                  {panels.resolume && (
                    <PanelBoundary label={t('app.panelAddressOsc')}>
                      <OscPanel />
                    </PanelBoundary>
                  )}
                  {panels.webremote && (
                    <PanelBoundary label={t('app.panelWebRemote')}>
                      <WebRemotePanel />
                    </PanelBoundary>
                  )}
                  {panels.backup && (
                    <PanelBoundary label={t('backup.title')}>
                      <BackupPanel />
                    </PanelBoundary>
                  )}
                </div>
              </>
            )}
          </div>
          {dock && (
            <>
              <Divider
                size="dockHeight"
                value={sizes.dockHeight}
                onChange={setSize}
                orientation="horizontal"
                title={t('app.resizeDock')}
                testid="divider-dock"
              />
              <div className="dock-outer" data-testid="dock" style={{ height: sizes.dockHeight }}>
                <PanelBoundary label={t('app.panelMonitorDock')}>
                  <BottomDock />
                </PanelBoundary>
              </div>
            </>
          )}
        </div>
        {/* The mini window reads the input scope on its own: keep it on while that window is open. */}
        <MiniScopeKeeper />
        <KeyboardShortcuts
          onNew={fileOps.newFile}
          onOpen={fileOps.openFile}
          onSave={fileOps.save}
          onSaveAs={fileOps.saveAs}
          transport={transport}
        />
        {ltcSettingsOpen && (
          <PanelBoundary label={t('app.panelLtcSettings')}>
            <LtcSettings onClose={() => setLtcSettingsOpen(false)} />
          </PanelBoundary>
        )}
        {panels.touchosc && (
          <PanelBoundary label={t('touchosc.menu')}>
            <MiniTouchOscPanel />
          </PanelBoundary>
        )}
        {themeOpen && (
          <PanelBoundary label={t('app.panelInterfaceColor')}>
            <ThemeDialog theme={theme} onChange={setTheme} onClose={() => setThemeOpen(false)} />
          </PanelBoundary>
        )}
        <PanelBoundary label={t('notes.menu')}>
          <MusicNotes />
        </PanelBoundary>
        <PanelBoundary label={t('clipx.addNote')}>
          <ClipNoteDialog />
        </PanelBoundary>
        <PanelBoundary label={t('app.panelMenu')}>
          <ContextMenuHost />
        </PanelBoundary>
        <PanelBoundary label={t('app.panelDialogs')}>
          <DialogHost />
        </PanelBoundary>
      </div>
    </>
  );
}
