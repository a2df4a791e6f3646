import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { getHost } from './host';
import { t } from './i18n';
import { EMPTY_VIEW, startMiniPoller, type MiniView } from './mini/poll';
import { installPointerShim } from './pointer/shim';
import './styles/mini.css';

// Presses reach the page's gestures as pointer events even where the web view reports mouse only.
installPointerShim(window);

// The mini window talks to the host directly: it polls at frame rate and must not wait on the
// main page's bridge.
function invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const host = getHost();
  if (!host) return Promise.reject(new Error('no host'));
  return host.invoke(cmd, args);
}

function sendAction(action: 'play' | 'stop') {
  invoke('mini_cmd', { action }).catch(() => {
    // The main window runs the action; a lost button press is not worth a message.
  });
}

function MiniApp() {
  const [view, setView] = useState<MiniView>(EMPTY_VIEW);
  const [connected, setConnected] = useState(false);

  useEffect(() => {
    const poller = startMiniPoller({
      now: () => performance.now(),
      onFrame: (callback) => {
        requestAnimationFrame(callback);
      },
      every: (ms, callback) => {
        const id = window.setInterval(callback, ms);
        return () => window.clearInterval(id);
      },
      fetch: (seq) => invoke('mini_state', { seq }),
      update: (next, ok) => {
        setView(next);
        setConnected(ok);
      },
    });
    return () => poller.stop();
  }, []);

  const { clock, app } = view;
  const mode = app && typeof app.mode === 'string' ? app.mode : null;
  return (
    <main className="mini">
      <div className="mini-clock">
        <span data-testid="mini-frame">{clock ? Math.floor(clock.position) : 0}</span>
        <span data-testid="mini-fps">{clock ? clock.fps : '–'} fps</span>
        <span data-testid="mini-running" data-running={clock?.running ? '1' : '0'}>
          {clock?.running ? '▶ running' : '■ stopped'}
        </span>
      </div>
      {app ? (
        <p data-testid="mini-app" data-seq={view.seq}>
          {mode ?? '—'} · seq {view.seq}
        </p>
      ) : (
        <p data-testid="mini-status">{t(connected ? 'mini.waiting' : 'mini.connecting')}</p>
      )}
      <div className="mini-transport">
        <button type="button" title={t('mini.play')} data-testid="mini-play" onClick={() => sendAction('play')}>
          ▶
        </button>
        <button type="button" title={t('mini.stop')} data-testid="mini-stop" onClick={() => sendAction('stop')}>
          ■
        </button>
      </div>
    </main>
  );
}

const rootElement = document.getElementById('root');
if (rootElement) createRoot(rootElement).render(<MiniApp />);
