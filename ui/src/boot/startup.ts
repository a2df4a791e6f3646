// What the main page's script does while it loads, before and including the first render. The
// bridge started attaching to the back end when it was imported; everything after that runs
// here, in this order, with the page's services handed in so that tests can record them.

import { installDebugHandle, readDebugFlag, wantsDebugHandle, type DebugHandle } from './debugHandle';

/** Left behind by older versions; removed at every start. */
export const LEGACY_STORAGE_KEYS = ['orvl.autosave.v1', 'orvl.lastPath'] as const;
export const LEGACY_DATABASE = 'orvl';

/** Touches the Latin, Latin-extended and Vietnamese files of the font, so all three load now. */
export const FONT_PRELOAD = { font: '400 16px Montserrat', sample: 'Aa ĂăĐđƠơẠế ŁłŒœ€' } as const;

type Listener = (event: Event) => void;

export interface MainPageEnv {
  startStoreWiring(): void;
  installPointerShim(): void;
  /** The page address's query, "?debug" for instance. */
  search: string;
  storage: Pick<Storage, 'getItem' | 'removeItem'> | null;
  indexedDB: Pick<IDBFactory, 'deleteDatabase'> | null;
  fonts: { load(font: string, text: string): Promise<unknown> } | null;
  window: { __ORVL__?: DebugHandle; addEventListener(type: string, listener: Listener): void };
  debugMembers(): DebugHandle;
  /** Console output for faults nobody else handles. */
  logError(...parts: unknown[]): void;
  /** Registers the "quit-requested" answer once the back end is known to be present. */
  installQuitListener(): Promise<unknown>;
  whenReady(): Promise<boolean>;
  nativeStrings(): Record<string, string>;
  setUiStrings(strings: Record<string, string>): Promise<unknown>;
  onLangChange(listener: () => void): unknown;
  mount(): void;
}

function removeLegacyStores(env: MainPageEnv): void {
  for (const key of LEGACY_STORAGE_KEYS) {
    try {
      env.storage?.removeItem(key);
    } catch {
      // Storage that cannot be used holds nothing to remove.
    }
  }
  try {
    // A failing request reports through its own error event, which nobody needs.
    env.indexedDB?.deleteDatabase(LEGACY_DATABASE);
  } catch {
    // IndexedDB refused outright (private mode, disabled).
  }
}

function preloadFont(env: MainPageEnv): void {
  const load = () => {
    try {
      env.fonts?.load(FONT_PRELOAD.font, FONT_PRELOAD.sample).catch(() => undefined);
    } catch {
      // Without a font set the faces load when first used.
    }
  };
  load();
  // The style sheet declaring the faces can still be on its way when this script runs (a font
  // set without them loads nothing), so the request is made again once the page has loaded;
  // faces already loaded are not fetched twice.
  env.window.addEventListener('load', load);
}

function installErrorHandlers(env: MainPageEnv): void {
  env.window.addEventListener('error', (event) => {
    const { error, message } = event as ErrorEvent;
    env.logError('Unhandled error:', error ?? message);
  });
  env.window.addEventListener('unhandledrejection', (event) => {
    env.logError('Unhandled promise rejection:', (event as PromiseRejectionEvent).reason);
    // Logged here once; the webview's own report would only repeat it.
    event.preventDefault();
  });
}

/** The back end shows a few texts itself; it keeps English ones, so a failure costs nothing. */
async function handNativeTexts(env: MainPageEnv): Promise<void> {
  if (!(await env.whenReady())) return;
  const send = () => {
    try {
      env.setUiStrings(env.nativeStrings()).catch(() => undefined);
    } catch {
      // As above: the back end's own English texts stay.
    }
  };
  send();
  env.onLangChange(send);
}

export function startMainPage(env: MainPageEnv): void {
  env.startStoreWiring();
  env.installPointerShim();
  installDebugHandle(env.window, wantsDebugHandle(env.search, readDebugFlag(env.storage)), env.debugMembers);
  removeLegacyStores(env);
  preloadFont(env);
  installErrorHandlers(env);
  env.installQuitListener().catch((error: unknown) => env.logError('quit listener:', error));
  void handNativeTexts(env);
  env.mount();
}
