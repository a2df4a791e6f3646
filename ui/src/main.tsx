import { createRoot } from 'react-dom/client';
import { App } from './App';
import { bridge } from './bridge';
import { useDialogs } from './dialogs/store';
import { nativeStrings } from './i18n';
import { installQuitListener } from './quit';
import { startStoreWiring } from './wiring/main';
import './styles/main.css';

// Importing the bridge started attaching to the back end.

startStoreWiring();

void installQuitListener({
  whenReady: bridge.whenReady,
  listen: bridge.listen,
  quitAck: bridge.quitAck,
  confirmQuit: bridge.confirmQuit,
  ask: (request) => useDialogs.getState().ask(request),
  appQuit: () => window.__orvlQuit,
}).catch((error: unknown) => console.error('quit listener:', error));

// The back end shows a few texts itself (native dialogs); it keeps English fallbacks, so a
// failure here costs nothing but the translation.
void bridge.whenReady().then((present) => {
  if (present) void bridge.setUiStrings(nativeStrings());
});

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(<App />);
}
