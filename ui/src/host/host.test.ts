import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  centerWindow,
  chooseHost,
  getHostWindow,
  minimizeWindow,
  toggleMaximizeWindow,
  windowCallsOf,
  type HostWindow,
  type HostWindowCalls,
  type OrvHost,
} from './index';

const host = (label: string): OrvHost => ({
  label,
  invoke: async () => null,
  listen: async () => () => {},
});

describe('chooseHost', () => {
  const desktop = host('main');
  const mock = host('test');
  const cases: Array<[string, HostWindow | undefined, string, OrvHost | null]> = [
    ['the desktop host when present', { __orvHost: desktop }, 'desktop', desktop],
    ['the desktop host over a test mock', { __orvHost: desktop, __orvTestHost: mock }, 'desktop', desktop],
    ['the test mock when only it is present', { __orvTestHost: mock }, 'test', mock],
    ['none in a plain browser', {}, 'none', null],
    ['none outside a browser', undefined, 'none', null],
    ['past a desktop object that cannot invoke', { __orvHost: { label: 'main' }, __orvTestHost: mock }, 'test', mock],
    ['none for a null host', { __orvHost: null }, 'none', null],
  ];
  it.each(cases)('picks %s', (_name, win, kind, expected) => {
    expect(chooseHost(win)).toEqual({ kind, host: expected });
  });
});

describe('window calls', () => {
  afterEach(() => vi.unstubAllGlobals());

  function calls(outcome: 'works' | 'refuses', log: string[] = []): HostWindowCalls {
    const op = (name: string) => async () => {
      log.push(name);
      if (outcome === 'refuses') throw 'the window did not follow';
    };
    return {
      minimize: op('minimize'),
      toggleMaximize: op('toggleMaximize'),
      center: op('center'),
      isFullscreen: async () => false,
      setFullscreen: op('setFullscreen'),
      setSize: op('setSize'),
      setPosition: op('setPosition'),
      monitors: async () => [],
      setAlwaysOnTop: op('setAlwaysOnTop'),
      scaleFactor: async () => 1,
      innerSize: async () => ({ width: 640, height: 400 }),
      outerPosition: async () => ({ x: 0, y: 0 }),
      onResized: async () => () => {},
      onMoved: async () => () => {},
    };
  }
  const withWindow = (window: unknown): OrvHost => ({ ...host('main'), window }) as OrvHost;

  it.each<[string, boolean, OrvHost | null]>([
    ['a host with every call', true, withWindow(calls('works'))],
    ['a host without a window member (mock, headless)', false, host('main')],
    ['a window member missing a call', false, withWindow({ ...calls('works'), center: null })],
    ['a window member that is not an object', false, withWindow('main')],
    ['no host at all (preview)', false, null],
  ])('%s: offered %s', (_name, offered, candidate) => {
    expect(windowCallsOf(candidate) !== null).toBe(offered);
  });

  const menuOps = [
    ['minimizeWindow', minimizeWindow, 'minimize'],
    ['toggleMaximizeWindow', toggleMaximizeWindow, 'toggleMaximize'],
    ['centerWindow', centerWindow, 'center'],
  ] as const;

  it.each(menuOps)('%s reaches the current host and ignores a refusal', async (_name, op, call) => {
    const log: string[] = [];
    vi.stubGlobal('window', { __orvTestHost: withWindow(calls('refuses', log)) });
    expect(getHostWindow()).not.toBeNull();
    await expect(op()).resolves.toBeUndefined();
    expect(log).toEqual([call]);
  });

  it.each(menuOps)('%s does nothing without window calls', async (_name, op) => {
    vi.stubGlobal('window', { __orvTestHost: host('main') });
    await expect(op()).resolves.toBeUndefined();
  });
});
