import { describe, expect, it } from 'vitest';
import { chooseHost, type HostWindow, type OrvHost } from './index';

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
