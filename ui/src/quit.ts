import type { Unlisten } from './host';
import type { DialogRequest } from './dialogs/store';
import { t } from './i18n';

declare global {
  interface Window {
    /** Set by the mounted application to its own quit flow; null while none is mounted. */
    __orvlQuit?: (() => void) | null;
  }
}

export interface QuitWiring {
  whenReady(): Promise<boolean>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  quitAck(): Promise<void>;
  confirmQuit(): Promise<boolean>;
  ask(request: DialogRequest): Promise<string | null>;
  /** The application's quit flow, when one is mounted. */
  appQuit(): unknown;
  /** Whether the project has unsaved changes. */
  isDirty(): boolean;
  /** Hands the open show and the interface state to the autosave and waits until it is written. */
  flushSession(): Promise<unknown>;
}

/**
 * Answers the back end's "quit-requested": the acknowledgement goes out first and at once (the
 * back end's watchdog takes silence for a hung interface), then the application decides, or,
 * when none is mounted, the user is asked here. Without a back end nothing is registered.
 */
export async function installQuitListener(wiring: QuitWiring): Promise<Unlisten | null> {
  if (!(await wiring.whenReady())) return null;
  // The program is being ended from outside (logout, shutdown): nobody is asked, the show only
  // goes to the autosave first, to be offered at the next start.
  const stopFlush = await wiring.listen('session-flush', () => {
    wiring.flushSession().catch(() => undefined);
  });
  const stopQuit = await wiring.listen('quit-requested', () => {
    void wiring.quitAck();
    const appQuit = wiring.appQuit();
    if (typeof appQuit === 'function') {
      appQuit();
      return;
    }
    void wiring
      .ask({
        title: t('errors.quitTitle'),
        message: t(wiring.isDirty() ? 'errors.quitDirtyMessage' : 'errors.quitMessage'),
        kind: 'warn',
        buttons: [
          { id: 'quit', label: t('errors.quit'), variant: 'danger' },
          { id: 'cancel', label: t('errors.cancel'), variant: 'primary' },
        ],
      })
      .then((choice) => {
        if (choice === 'quit') void wiring.confirmQuit();
      });
  });
  return () => {
    stopFlush();
    stopQuit();
  };
}
