import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostWindowCalls, MonitorInfo, WindowPosition, WindowSize } from '../../host';
import {
  GEOM_KEY,
  PIN_KEY,
  parseStoredGeometry,
  positionOnMonitor,
  restorableSize,
  setPin,
  startWindowGeometry,
  storedPin,
} from './windowGeom';

const monitor = (x: number, y: number, width: number, height: number, scale = 1): MonitorInfo => ({
  x,
  y,
  width,
  height,
  scale,
});

describe('a stored position is restored only when its grip point lies on a monitor', () => {
  const single = [monitor(0, 0, 1920, 1080)];
  // A 4K panel at scale 2 (1920 × 1080 logical) and a second one to its right.
  const hiDpi = [monitor(0, 0, 3840, 2160, 2), monitor(3840, 0, 3840, 2160, 2)];
  const leftOfPrimary = [monitor(-1280, 0, 1280, 1024), monitor(0, 0, 1920, 1080)];
  it.each<[string, WindowPosition, MonitorInfo[], boolean]>([
    ['inside the only monitor', { x: 100, y: 80 }, single, true],
    ['the corner itself off screen, the grip point on it', { x: -30, y: -10 }, single, true],
    ['the grip point on the right edge (outside)', { x: 1880, y: 80 }, single, false],
    ['the grip point one pixel inside the right edge', { x: 1879, y: 80 }, single, true],
    ['the grip point on the bottom edge (outside)', { x: 100, y: 1060 }, single, false],
    ['far away: a monitor no longer attached', { x: 5000, y: 5000 }, single, false],
    ['no monitors listed', { x: 100, y: 80 }, [], false],
    ['monitor sizes are divided by their scale', { x: 1900, y: 1000 }, [monitor(0, 0, 3840, 2160, 2)], false],
    ['on the second scaled monitor in logical units', { x: 1890, y: 10 }, hiDpi, true],
    ['below both scaled monitors', { x: 100, y: 1070 }, hiDpi, false],
    ['on a monitor left of the primary', { x: -1000, y: 500 }, leftOfPrimary, true],
    ['a scale of 0 counts as 1', { x: 100, y: 80 }, [monitor(0, 0, 1920, 1080, 0)], true],
  ])('%s', (_name, position, monitors, restored) => {
    expect(positionOnMonitor(position, monitors)).toBe(restored);
  });
});

describe('stored size', () => {
  it.each<[string, string | null, { w: number; h: number } | null]>([
    ['exactly the smallest restored size', '{"x":0,"y":0,"w":200,"h":120}', { w: 200, h: 120 }],
    ['a usual size', '{"x":10,"y":20,"w":640,"h":400}', { w: 640, h: 400 }],
    ['one pixel too narrow', '{"w":199,"h":400}', null],
    ['one pixel too low', '{"w":640,"h":119}', null],
    ['a size given as text', '{"w":"640","h":400}', null],
    ['no size stored', '{"x":10,"y":20}', null],
  ])('%s', (_name, text, size) => {
    const geom = parseStoredGeometry(text);
    expect(geom && restorableSize(geom)).toEqual(size);
  });

  it.each([null, '', 'not json', '[1,2]', '42', 'null'])('nothing usable is stored in %j', (text) => {
    expect(parseStoredGeometry(text)).toBeNull();
  });
});

function memory(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  };
}

/** A window that records what the page asked of it and lets the test move and resize it. */
function fakeWindow(monitors: MonitorInfo[], scale = 1) {
  const calls: string[] = [];
  const resized = new Set<(size: WindowSize) => void>();
  const moved = new Set<(position: WindowPosition) => void>();
  let size: WindowSize = { width: 640 * scale, height: 400 * scale };
  let position: WindowPosition = { x: 0, y: 0 };
  const win: HostWindowCalls = {
    minimize: async () => undefined,
    toggleMaximize: async () => undefined,
    center: async () => undefined,
    isFullscreen: async () => false,
    setFullscreen: async () => undefined,
    setSize: async (w, h) => void calls.push(`size ${w}x${h}`),
    setPosition: async (x, y) => void calls.push(`position ${x},${y}`),
    monitors: async () => monitors,
    setAlwaysOnTop: async (on) => void calls.push(`above ${on}`),
    scaleFactor: async () => scale,
    innerSize: async () => size,
    outerPosition: async () => position,
    onResized: async (handler) => {
      resized.add(handler);
      return () => void resized.delete(handler);
    },
    onMoved: async (handler) => {
      moved.add(handler);
      return () => void moved.delete(handler);
    },
  };
  return {
    win,
    calls,
    listeners: () => resized.size + moved.size,
    resize(next: WindowSize) {
      size = next;
      for (const handler of resized) handler(next);
    },
    move(next: WindowPosition) {
      position = next;
      for (const handler of moved) handler(next);
    },
  };
}

describe('startWindowGeometry', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const screen = [monitor(0, 0, 1920, 1080)];

  it('restores size and position on an attached monitor, and keeps the window above', async () => {
    const storage = memory({ [GEOM_KEY]: '{"x":300,"y":200,"w":500,"h":300}' });
    const fake = fakeWindow(screen);
    const stop = startWindowGeometry(fake.win, storage);
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.calls).toEqual(['above true', 'size 500x300', 'position 300,200']);
    stop();
  });

  it('restores the size but not a position on no attached monitor', async () => {
    const storage = memory({ [GEOM_KEY]: '{"x":5000,"y":5000,"w":500,"h":300}' });
    const fake = fakeWindow(screen);
    const stop = startWindowGeometry(fake.win, storage);
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.calls).toEqual(['above true', 'size 500x300']);
    stop();
  });

  it('applies the stored pin at start and again 600 ms later, as it is then', async () => {
    const storage = memory({ [PIN_KEY]: 'false' });
    const fake = fakeWindow(screen);
    const stop = startWindowGeometry(fake.win, storage);
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.calls).toEqual(['above false']);
    setPin(fake.win, storage, true);
    await vi.advanceTimersByTimeAsync(599);
    expect(fake.calls).toEqual(['above false', 'above true']);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.calls).toEqual(['above false', 'above true', 'above true']);
    stop();
  });

  it('stores the geometry in logical pixels 400 ms after the last move or resize', async () => {
    const storage = memory();
    const fake = fakeWindow(screen, 2);
    const stop = startWindowGeometry(fake.win, storage);
    await vi.advanceTimersByTimeAsync(0);
    fake.resize({ width: 1000, height: 600 });
    await vi.advanceTimersByTimeAsync(300);
    fake.move({ x: 240, y: 100 });
    await vi.advanceTimersByTimeAsync(399);
    expect(storage.values.has(GEOM_KEY)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(JSON.parse(storage.values.get(GEOM_KEY) ?? 'null')).toEqual({ x: 120, y: 50, w: 500, h: 300 });

    stop();
    expect(fake.listeners()).toBe(0);
    fake.move({ x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(JSON.parse(storage.values.get(GEOM_KEY) ?? 'null')).toEqual({ x: 120, y: 50, w: 500, h: 300 });
  });

  it('does nothing without window calls (a test host, a plain browser)', () => {
    const stop = startWindowGeometry(undefined, memory());
    expect(stop).not.toThrow();
  });
});

describe('pin', () => {
  it.each<[string | null, boolean]>([
    [null, true],
    ['true', true],
    ['false', false],
  ])('stored %j reads as %s', (stored, pinned) => {
    expect(storedPin(memory(stored === null ? {} : { [PIN_KEY]: stored }))).toBe(pinned);
  });

  it('setPin stores the flag and applies it', () => {
    const storage = memory();
    const fake = fakeWindow([]);
    setPin(fake.win, storage, false);
    expect(storage.values.get(PIN_KEY)).toBe('false');
    expect(fake.calls).toEqual(['above false']);
  });
});
