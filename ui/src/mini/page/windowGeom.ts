// The mini window's size, place and always-on-top flag: restored at start, stored after the
// operator moves or resizes it.

import type { HostWindowCalls, MonitorInfo, Unlisten, WindowPosition, WindowSize } from '../../host';

export const GEOM_KEY = 'orvl.mini.geom';
export const PIN_KEY = 'orvl.mini.pin';

/** A stored size smaller than this is a leftover of a broken window, not the operator's choice. */
export const MIN_RESTORED_WIDTH = 200;
export const MIN_RESTORED_HEIGHT = 120;
/** The point that must lie on a monitor, from the stored top-left corner: a grip on the title bar. */
const GRIP_DX = 40;
const GRIP_DY = 20;
/** Moves and resizes come in bursts: the geometry is stored once the window rests this long. */
export const SAVE_DELAY_MS = 400;
/** Some window managers drop "keep above" asked for while they still map the window. */
export const PIN_AGAIN_MS = 600;

/** The stored geometry in logical pixels; a part that is missing or not a number is null. */
export interface StoredGeometry {
  x: number | null;
  y: number | null;
  w: number | null;
  h: number | null;
}

type KeyStore = Pick<Storage, 'getItem' | 'setItem'>;

export interface GeometryTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

// Looked up at call time, so tests' fake timers apply.
const pageTimers: GeometryTimers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

const ignore = () => undefined;

function read(storage: KeyStore, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function write(storage: KeyStore, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // storage full or refused: the window simply opens at its default place next time
  }
}

const finite = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** The geometry stored under "orvl.mini.geom", or null when there is none or it is not an object. */
export function parseStoredGeometry(text: string | null): StoredGeometry | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const geom = value as Record<string, unknown>;
  return { x: finite(geom.x), y: finite(geom.y), w: finite(geom.w), h: finite(geom.h) };
}

/** The stored size when it is large enough to restore, else null. */
export function restorableSize(geom: StoredGeometry): { w: number; h: number } | null {
  const { w, h } = geom;
  if (w === null || h === null || w < MIN_RESTORED_WIDTH || h < MIN_RESTORED_HEIGHT) return null;
  return { w, h };
}

/**
 * True when the point a little right of and below the stored corner lies on one of the monitors
 * (rectangles in logical pixels), so the restored window can still be grabbed and moved.
 */
export function positionOnMonitor(position: WindowPosition, monitors: ReadonlyArray<MonitorInfo>): boolean {
  const px = position.x + GRIP_DX;
  const py = position.y + GRIP_DY;
  return monitors.some((monitor) => {
    const scale = Number.isFinite(monitor.scale) && monitor.scale > 0 ? monitor.scale : 1;
    const x = monitor.x / scale;
    const y = monitor.y / scale;
    return px >= x && px < x + monitor.width / scale && py >= y && py < y + monitor.height / scale;
  });
}

/** The geometry to store, in logical pixels, from the window's device-pixel readings. */
export function logicalGeometry(scale: number, size: WindowSize, position: WindowPosition) {
  const s = Number.isFinite(scale) && scale > 0 ? scale : 1;
  return {
    x: Math.round(position.x / s),
    y: Math.round(position.y / s),
    w: Math.round(size.width / s),
    h: Math.round(size.height / s),
  };
}

/** The stored pin flag ("orvl.mini.pin", on unless stored false). */
export function storedPin(storage: KeyStore): boolean {
  return read(storage, PIN_KEY) !== 'false';
}

/** Stores and applies the pin flag. */
export function setPin(win: HostWindowCalls | undefined, storage: KeyStore, on: boolean): void {
  write(storage, PIN_KEY, on ? 'true' : 'false');
  win?.setAlwaysOnTop(on).catch(ignore);
}

/** Puts the window back where the operator left it, as far as that is still sensible. */
export async function restoreGeometry(win: HostWindowCalls, storage: KeyStore): Promise<void> {
  const geom = parseStoredGeometry(read(storage, GEOM_KEY));
  if (!geom) return;
  const size = restorableSize(geom);
  if (size) await win.setSize(size.w, size.h).catch(ignore);
  const { x, y } = geom;
  if (x === null || y === null) return;
  const monitors = await win.monitors().catch((): MonitorInfo[] => []);
  if (positionOnMonitor({ x, y }, monitors)) await win.setPosition(x, y).catch(ignore);
}

/** Restores the stored geometry and pin, and stores later changes; returns the stop function. */
export function startWindowGeometry(
  win: HostWindowCalls | undefined,
  storage: KeyStore,
  timers: GeometryTimers = pageTimers,
): () => void {
  if (!win) return () => undefined;
  let stopped = false;
  const unlisteners: Unlisten[] = [];
  let saveTimer: unknown = null;

  // The pin is read again the second time: a click in between wins.
  const applyPin = () => {
    if (!stopped) win.setAlwaysOnTop(storedPin(storage)).catch(ignore);
  };
  applyPin();
  const pinAgain = timers.setTimeout(applyPin, PIN_AGAIN_MS);

  const save = async () => {
    saveTimer = null;
    try {
      const [scale, size, position] = await Promise.all([win.scaleFactor(), win.innerSize(), win.outerPosition()]);
      if (!stopped) write(storage, GEOM_KEY, JSON.stringify(logicalGeometry(scale, size, position)));
    } catch {
      // the window is closing; nothing worth storing
    }
  };
  const changed = () => {
    if (stopped) return;
    if (saveTimer !== null) timers.clearTimeout(saveTimer);
    saveTimer = timers.setTimeout(() => void save(), SAVE_DELAY_MS);
  };

  void (async () => {
    await restoreGeometry(win, storage);
    // Listening only now keeps the window's first placement from overwriting what is stored.
    for (const subscribe of [() => win.onResized(changed), () => win.onMoved(changed)]) {
      if (stopped) return;
      try {
        const unlisten = await subscribe();
        if (stopped) unlisten();
        else unlisteners.push(unlisten);
      } catch {
        // a host without notifications: the geometry is simply not remembered
      }
    }
  })();

  return () => {
    stopped = true;
    timers.clearTimeout(pinAgain);
    if (saveTimer !== null) timers.clearTimeout(saveTimer);
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };
}
