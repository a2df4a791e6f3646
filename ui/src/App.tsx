import { useEffect, useState } from 'react';
import { bridge } from './bridge';
import { DialogHost } from './dialogs/DialogHost';
import { t } from './i18n';

type BackEnd = 'waiting' | 'present' | 'absent';

const BACK_END_TEXT: Record<BackEnd, string> = {
  waiting: 'Back end: connecting…',
  present: 'Back end: connected',
  absent: 'Back end: none (browser preview)',
};

export function App() {
  const [backEnd, setBackEnd] = useState<BackEnd>('waiting');
  const [miniOpen, setMiniOpen] = useState(false);
  const [miniError, setMiniError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    let unlisten: (() => void) | null = null;
    void bridge.whenReady().then((present) => {
      if (live) setBackEnd(present ? 'present' : 'absent');
    });
    void bridge.miniIsOpen().then((open) => {
      if (live) setMiniOpen(open);
    });
    bridge
      .onMiniWindow((open) => {
        if (live) setMiniOpen(open);
      })
      .then(
        (stop) => {
          if (live) unlisten = stop;
          else stop();
        },
        () => {
          // Without the event the button still shows each toggle's own reply.
        },
      );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  const toggleMini = () => {
    setMiniError(null);
    bridge.miniToggle(null).then(setMiniOpen, (error: string) => setMiniError(error));
  };

  return (
    <main className="app">
      <header className="app-header">
        <img src="/logo.svg" alt="" width={32} height={32} />
        <h1 data-testid="product-name">Orvalis</h1>
      </header>
      <p data-testid="backend-status" data-state={backEnd}>
        {BACK_END_TEXT[backEnd]}
      </p>
      <div className="app-row">
        <button
          type="button"
          className="btn"
          data-testid="mini-toggle"
          aria-pressed={miniOpen}
          onClick={toggleMini}
        >
          {t('mini.button')}
        </button>
        <span data-testid="mini-state" data-open={miniOpen ? '1' : '0'}>
          {miniOpen ? 'open' : 'closed'}
        </span>
      </div>
      {miniError !== null && (
        <p className="app-error" data-testid="mini-error">
          {miniError}
        </p>
      )}
      <DialogHost />
    </main>
  );
}
