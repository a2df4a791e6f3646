import { describe, expect, it } from 'vitest';
import { asProjectPath, crashSaveName, restoresBySelf } from './crashSave';

describe('crash screen save', () => {
  it.each([
    ['Show 1', 'Show 1.orvl'],
    ['a/b\\c:d*e?f"g<h>i|j', 'a-b-c-d-e-f-g-h-i-j.orvl'],
    ['run ://** of marks', 'run - of marks.orvl'],
    ['', 'Untitled.orvl'],
  ])('offers %j as %j', (name, offered) => {
    expect(crashSaveName(name, 'Untitled')).toBe(offered);
  });

  it.each([
    ['/home/me/show', '/home/me/show.orvl'],
    ['/home/me/show.orvl', '/home/me/show.orvl'],
    ['/home/me/show.ORVL', '/home/me/show.ORVL'],
    ['/home/me/show.Json', '/home/me/show.Json'],
    ['/home/me/show.orvl.bak', '/home/me/show.orvl.bak.orvl'],
  ])('saves %j as %j', (chosen, path) => {
    expect(asProjectPath(chosen)).toBe(path);
  });
});

describe('automatic restore after a render fault', () => {
  const restoredAt = 1_000_000;
  it.each([
    ['the first fault', 0, 0, restoredAt, true],
    ['a fault 10 s after an automatic restore', 1, restoredAt, restoredAt + 10_000, false],
    ['a fault exactly 30 s after it', 1, restoredAt, restoredAt + 30_000, false],
    ['a fault 40 s after it', 1, restoredAt, restoredAt + 40_000, true],
    ['a fault 1 s after the user restored', 0, restoredAt, restoredAt + 1_000, true],
  ])('%s: %s', (_name, autoTries, lastAt, now, expected) => {
    expect(restoresBySelf(autoTries, lastAt, now)).toBe(expected);
  });
});
