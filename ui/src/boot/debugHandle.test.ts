import { describe, expect, it } from 'vitest';
import { installDebugHandle, readDebugFlag, wantsDebugHandle } from './debugHandle';

describe('debug handle', () => {
  it.each([
    ['?debug', null, true],
    ['?lang=en&debug=1', null, true],
    ['?debug-panel', null, true],
    ['?debugger', null, false],
    ['?nodebug', null, false],
    ['?x=debug', null, false],
    ['', null, false],
    ['', '1', true],
    ['', '0', false],
    ['?debugger', '1', true],
  ])('query %j with stored flag %j: %s', (search, stored, expected) => {
    expect(wantsDebugHandle(search, stored)).toBe(expected);
  });

  it('counts storage that cannot be read as no flag', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(readDebugFlag(broken)).toBeNull();
    expect(readDebugFlag(null)).toBeNull();
  });

  it('installs the members only when asked, keeping members already there', () => {
    const page: { __ORVL__?: Record<string, unknown> } = {};
    expect(installDebugHandle(page, false, () => ({ a: 1 }))).toBeNull();
    expect(page.__ORVL__).toBeUndefined();
    page.__ORVL__ = { early: true };
    installDebugHandle(page, true, () => ({ a: 1 }));
    expect(page.__ORVL__).toEqual({ early: true, a: 1 });
  });
});
