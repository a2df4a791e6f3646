// Full screen for the main window: the window's own full-screen state when the host offers
// window calls, else the page's full-screen interface (the webview then fills the screen with
// its window).

import { getHostWindow, type HostWindowCalls } from '../host';

export interface FullScreenEnv {
  hostWindow(): Pick<HostWindowCalls, 'isFullscreen' | 'setFullscreen'> | null;
  /** The page's full-screen interface. */
  page: Pick<Document, 'fullscreenElement' | 'exitFullscreen'> & {
    documentElement: Pick<Element, 'requestFullscreen'>;
  };
}

const pageEnv = (): FullScreenEnv => ({ hostWindow: getHostWindow, page: document });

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
