// The page's door to whatever runs it. The desktop program injects `window.__orvHost` before
// any page script; the browser tests inject `window.__orvTestHost` of the same shape; a page
// opened in a plain browser has neither and runs as a preview.

export type InvokeOptions = { headers?: Record<string, string> };

export type Unlisten = () => void;

/**
 * Operations on the page's own window. Each rejects with the host's text when the window did
 * not follow (no window manager, a refusal), so a caller can fall back or ignore it.
 */
export interface HostWindowCalls {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  center(): Promise<void>;
  isFullscreen(): Promise<boolean>;
  /** Resolves once the window is in the asked state. */
  setFullscreen(on: boolean): Promise<void>;
  /** The window's own size, in logical pixels. */
  setSize(width: number, height: number): Promise<void>;
  /** The window frame's top-left corner, in logical pixels. */
  setPosition(x: number, y: number): Promise<void>;
  /** Every attached monitor: position and size in device pixels, with its scale factor. */
  monitors(): Promise<MonitorInfo[]>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  /** Device pixels per logical pixel of this window. */
  scaleFactor(): Promise<number>;
  /** In device pixels. */
  innerSize(): Promise<WindowSize>;
  /** The frame's top-left corner, in device pixels. */
  outerPosition(): Promise<WindowPosition>;
  /** Calls `handler` with the new inner size (device pixels) after each resize. */
  onResized(handler: (size: WindowSize) => void): Promise<Unlisten>;
  /** Calls `handler` with the new outer position (device pixels) after each move. */
  onMoved(handler: (position: WindowPosition) => void): Promise<Unlisten>;
}

export interface WindowSize {
  width: number;
  height: number;
}

export interface WindowPosition {
  x: number;
  y: number;
}

export interface MonitorInfo extends WindowPosition, WindowSize {
  scale: number;
}

export interface OrvHost {
  /** "main" or "mini": the window this page runs in. */
  readonly label: string;
  /**
   * Resolves with the reply's JSON value, or an ArrayBuffer for raw-byte replies; rejects with
   * the back end's error text. A Uint8Array or ArrayBuffer `args` travels as a raw body.
   */
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  /** The handler receives the event's payload, already parsed. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** Only where the page runs in a window of its own (the desktop program). */
  readonly window?: HostWindowCalls;
  /**
   * The desktop program made the page's window ahead of need: the page loads while the window
   * is hidden and is shown later (see `whenShown`).
   */
  readonly prepared?: boolean;
  /**
   * Calls `handler` once the page's window is shown, with the state the show hands over (null
   * when none): at once where the window was shown from the start. A prepared page calls it
   * when it is ready to be shown; the host takes that as its signal.
   */
  whenShown?(handler: (state: unknown) => void): void;
}

export type HostKind = 'desktop' | 'test' | 'none';

export interface HostWindow {
  __orvHost?: unknown;
  __orvTestHost?: unknown;
}

declare global {
  interface Window {
    __orvHost?: OrvHost;
    __orvTestHost?: OrvHost;
  }
}

function usable(candidate: unknown): candidate is OrvHost {
  if (candidate === null || typeof candidate !== 'object') return false;
  const host = candidate as Partial<OrvHost>;
  return typeof host.invoke === 'function' && typeof host.listen === 'function';
}

/** Which host a page in `win` talks to; the desktop host wins over a test mock. */
export function chooseHost(win: HostWindow | undefined): { kind: HostKind; host: OrvHost | null } {
  if (win && usable(win.__orvHost)) return { kind: 'desktop', host: win.__orvHost };
  if (win && usable(win.__orvTestHost)) return { kind: 'test', host: win.__orvTestHost };
  return { kind: 'none', host: null };
}

function currentWindow(): HostWindow | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

/** The host as of now: looked up on every call, so a host that appears late is found. */
export function getHost(): OrvHost | null {
  return chooseHost(currentWindow()).host;
}

/** True when the desktop program's host is present (not a test mock, not a preview). */
export function isDesktop(): boolean {
  return chooseHost(currentWindow()).kind === 'desktop';
}

const WINDOW_CALLS: ReadonlyArray<keyof HostWindowCalls> = [
  'minimize',
  'toggleMaximize',
  'center',
  'isFullscreen',
  'setFullscreen',
  'setSize',
  'setPosition',
  'monitors',
  'setAlwaysOnTop',
  'scaleFactor',
  'innerSize',
  'outerPosition',
  'onResized',
  'onMoved',
];

/** The window calls of `host` when it offers all of them, else null (mock, headless, preview). */
export function windowCallsOf(host: OrvHost | null): HostWindowCalls | null {
  const calls: unknown = host?.window;
  if (calls === null || typeof calls !== 'object') return null;
  const offered = calls as Partial<Record<keyof HostWindowCalls, unknown>>;
  const complete = WINDOW_CALLS.every((name) => typeof offered[name] === 'function');
  return complete ? (calls as HostWindowCalls) : null;
}

/** The current host's window calls, looked up on every call like `getHost`. */
export function getHostWindow(): HostWindowCalls | null {
  return windowCallsOf(getHost());
}

// The window menu's operations have no fallback: a window that does not follow stays as it is.
function ignoreRefusal(call: (calls: HostWindowCalls) => Promise<unknown>): () => Promise<void> {
  return async () => {
    const calls = getHostWindow();
    if (!calls) return;
    try {
      await call(calls);
    } catch {
      // nothing to undo and nothing to tell
    }
  };
}

export const minimizeWindow = ignoreRefusal((calls) => calls.minimize());
export const toggleMaximizeWindow = ignoreRefusal((calls) => calls.toggleMaximize());
export const centerWindow = ignoreRefusal((calls) => calls.center());
