// Full screen for the main window: the window's own full-screen state when the host offers
// window calls, else the page's full-screen interface (the webview then fills the screen with
// its window).

import { getHost } from '../host';

/** The window calls a host may carry beside invoke and listen. */
export interface HostWindowCalls {
  isFullscreen(): Promise<boolean>;
  setFullscreen(on: boolean): Promise<unknown>;
}

export interface FullScreenEnv {
  hostWindow(): HostWindowCalls | null;
  /** The page's full-screen interface. */
  page: Pick<Document, 'fullscreenElement' | 'exitFullscreen'> & {
    documentElement: Pick<Element, 'requestFullscreen'>;
  };
}

function hostWindowCalls(): HostWindowCalls | null {
  const calls = (getHost() as { window?: unknown } | null)?.window as Partial<HostWindowCalls> | undefined;
  return calls && typeof calls.isFullscreen === 'function' && typeof calls.setFullscreen === 'function'
    ? (calls as HostWindowCalls)
    : null;
}

const pageEnv = (): FullScreenEnv => ({ hostWindow: hostWindowCalls, page: document });

/** Toggles full screen; a refusal of both ways leaves the window as it was. */
export async function toggleFullScreen(env: FullScreenEnv = pageEnv()): Promise<void> {
  const calls = env.hostWindow();
  if (calls) {
    try {
      await calls.setFullscreen(!(await calls.isFullscreen()));
      return;
    } catch {
      // the page's own full screen below
    }
  }
  try {
    if (env.page.fullscreenElement) await env.page.exitFullscreen();
    else await env.page.documentElement.requestFullscreen();
  } catch {
    // Full screen refused (no user gesture, or not allowed): nothing changes.
  }
}
