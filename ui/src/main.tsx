import { createRoot } from 'react-dom/client';
import { App } from './App';
import { audioStore } from './audio/audioStore';
import { saveBackupConfig, startBackup } from './backup';
import { ErrorBoundary } from './boot/ErrorBoundary';
import { startMainPage } from './boot/startup';
import { bridge } from './bridge';
import { companions } from './companions';
import { useDialogs } from './dialogs/store';
import { getLang, keysOf, missingKeys, nativeStrings, onLangChange, setLang, t } from './i18n';
import { midiRecDebug } from './midirec/midiRec';
import { startDrag } from './pointer/drag';
import { installPointerShim } from './pointer/shim';
import { oscNet, oscWait, useOscNet } from './oscnet';
import { installQuitListener } from './quit';
import { sessionMirror } from './session/sessionMirror';
import { useStore } from './store';
import { startPageBackground } from './theme';
import { toscFeedback } from './touchosc/feedback';
import { touchOsc } from './touchosc/touchOsc';
import { startStoreWiring } from './wiring/main';
import './styles/main.css';

// Importing the bridge started attaching to the back end; the rest follows in order.

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function pageIndexedDB(): IDBFactory | null {
  try {
    return window.indexedDB ?? null;
  } catch {
    return null;
  }
}

startMainPage({
  startStoreWiring,
  installPointerShim: () => installPointerShim(window),
  search: window.location.search,
  storage: pageStorage(),
  indexedDB: pageIndexedDB(),
  fonts: document.fonts ?? null,
  window,
  debugMembers: () => ({
    useStore,
    bridge,
    sessionMirror,
    audioStore,
    backup: { saveBackupConfig, startBackup },
    midiRec: { ...midiRecDebug, ...companions.padTableNames },
    touchOsc,
    toscFeedback,
    // The OSC network's actions and the store of what it shows.
    oscNet: { ...oscNet, useOscNet },
    oscWait,
    pointer: { startDrag },
    i18n: { setLang, getLang, missingKeys, keysOf, t },
    // The playhead's smoothing: the store's LTC drive, whose smoothed frame the playhead draws.
    smooth: useStore.getState()._ltcDrive(),
  }),
  logError: (...parts) => console.error(...parts),
  installQuitListener: () =>
    installQuitListener({
      whenReady: bridge.whenReady,
      listen: bridge.listen,
      quitAck: bridge.quitAck,
      confirmQuit: bridge.confirmQuit,
      ask: (request) => useDialogs.getState().ask(request),
      appQuit: () => window.__orvlQuit,
      isDirty: () => useStore.getState().dirty,
      flushSession: () => sessionMirror.flushSession(),
    }),
  whenReady: bridge.whenReady,
  nativeStrings: () => nativeStrings(),
  setUiStrings: bridge.setUiStrings,
  onLangChange,
  mount: () => {
    const rootElement = document.getElementById('root');
    if (!rootElement) return;
    createRoot(rootElement).render(
      <ErrorBoundary>
        <App />
      </ErrorBoundary>,
    );
  },
});
startPageBackground(window);
