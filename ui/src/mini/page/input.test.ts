import { describe, expect, it } from 'vitest';
import { createMiniKeys, keyAction, miniFontSize, type KeyInput } from './input';

describe('miniFontSize', () => {
  it.each([
    ['640 × 400: width rules', 640, 400, 640 / 46],
    ['wide and low: height rules', 1200, 300, 12],
    ['300 × 190 (the smallest window): not below 9', 300, 190, 9],
    ['very large: not above 30', 3000, 2000, 30],
  ])('%s', (_name, w, h, size) => {
    expect(miniFontSize(w, h)).toBeCloseTo(size, 9);
  });
});

describe('keyAction', () => {
  const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({
    key: k,
    ctrl: false,
    shift: false,
    alt: false,
    repeat: false,
    ...mods,
  });

  it.each([
    ['Space while running', key(' '), true, { action: 'pause' }],
    ['Space while stopped', key(' '), false, { action: 'play' }],
    ['Space repeated', key(' ', { repeat: true }), false, null],
    ['Escape', key('Escape'), false, { cancel: true }],
    ['Ctrl+Z', key('z', { ctrl: true }), false, { edit: { op: 'undo' } }],
    ['Ctrl+Shift+Z', key('Z', { ctrl: true, shift: true }), false, { edit: { op: 'redo' } }],
    ['Ctrl+Y', key('y', { ctrl: true }), false, { edit: { op: 'redo' } }],
    ['Ctrl+A', key('a', { ctrl: true }), false, { edit: { op: 'all' } }],
    ['Ctrl+C', key('c', { ctrl: true }), false, { edit: { op: 'copy' } }],
    ['Ctrl+X', key('x', { ctrl: true }), false, { edit: { op: 'cut' } }],
    ['Ctrl+V', key('v', { ctrl: true }), false, { edit: { op: 'paste' } }],
    ['Ctrl+D', key('d', { ctrl: true }), false, { edit: { op: 'dup' } }],
    ['Delete', key('Delete'), false, { edit: { op: 'del' } }],
    ['Backspace', key('Backspace'), false, { edit: { op: 'del' } }],
    ['H', key('h'), false, { edit: { op: 'hide' } }],
    ['Alt+H', key('h', { alt: true }), false, null],
    ['Ctrl+H', key('h', { ctrl: true }), false, null],
    ['Left', key('ArrowLeft'), false, { edit: { op: 'nudge', d: -1 } }],
    ['Shift+Right at 30 fps', key('ArrowRight', { shift: true }), false, { edit: { op: 'nudge', d: 30 } }],
    ['Ctrl+Left', key('ArrowLeft', { ctrl: true }), false, null],
    ['a plain letter', key('q'), false, null],
  ])('%s', (_name, input, running, result) => {
    expect(keyAction(input, running, 30)).toEqual(result);
  });
});

// Space twice 80 ms apart in the mini window played and paused again: the clock's new state came
// back between the two presses, and the page had no rule against a second Space. The window's
// Space is held to the main window's rule, by the presses' own time stamps.
describe('regression: Space twice within 180 ms in the mini window is one press', () => {
  const space = (timeStamp: number, repeat = false) => ({
    key: ' ',
    ctrl: false,
    shift: false,
    alt: false,
    repeat,
    timeStamp,
  });

  it('ignores the second of two quick presses, though the clock runs by then and they reach the page late', () => {
    let now = 1000;
    const keys = createMiniKeys(() => now);
    expect(keys(space(1000), false, 30)).toEqual({ action: 'play' });
    // Stamped 80 ms after the first, handled 400 ms after it, the clock's "running" back.
    now = 1400;
    expect(keys(space(1080), true, 30)).toEqual({ ignore: true });
    expect(keys(space(1100, true), true, 30)).toBeNull();
    expect(keys(space(1179), true, 30)).toEqual({ ignore: true });
    expect(keys(space(1180), true, 30)).toEqual({ action: 'pause' });
  });

  it('counts a press without a time stamp at the time it is handled, and leaves other keys alone', () => {
    let now = 5000;
    const keys = createMiniKeys(() => now);
    expect(keys(space(0), false, 30)).toEqual({ action: 'play' });
    now = 5100;
    expect(keys(space(0), true, 30)).toEqual({ ignore: true });
    expect(keys({ ...space(5101), key: 'Delete' }, true, 30)).toEqual({ edit: { op: 'del' } });
    now = 5200;
    expect(keys(space(0), true, 30)).toEqual({ action: 'pause' });
  });
});
