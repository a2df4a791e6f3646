import { afterEach, describe, expect, it, vi } from 'vitest';
import { buttonsFor, createShimState } from './shim';
import { cueDragItem } from './drag';
import { placeMenu } from './contextMenu';
import { fitFontSize } from './fitFontSize';
import { trackPointerDrag } from './track';

describe('pointer shim decisions', () => {
  it.each([
    [0, 1],
    [1, 4],
    [2, 2],
    [3, 8],
    [4, 16],
    [5, 1],
    [-1, 1],
  ])('button %i presses buttons %i', (button, buttons) => {
    expect(buttonsFor(button)).toBe(buttons);
  });

  it('hands over a bare mouse press once, and its release once', () => {
    const shim = createShimState();
    expect(shim.mouseDown(1000, true)).toBe(true);
    expect(shim.mouseUp()).toBe(true);
    expect(shim.mouseUp()).toBe(false);
  });

  it.each([
    ['10 ms after a pointer press', 990, false],
    ['at the same instant', 1000, false],
    ['59 ms after', 941, false],
    ['60 ms after', 940, true],
  ])('a mouse press %s', (_name, pointerAt, handed) => {
    const shim = createShimState();
    shim.pointerDown(pointerAt);
    expect(shim.mouseDown(1000, true)).toBe(handed);
    expect(shim.mouseUp()).toBe(handed);
  });

  it('does not hand over a press on an element already removed', () => {
    const shim = createShimState();
    expect(shim.mouseDown(1000, false)).toBe(false);
    expect(shim.mouseUp()).toBe(false);
  });

  it.each([
    ['a real pointer release', (s: ReturnType<typeof createShimState>) => s.pointerUp()],
    ['losing the window focus', (s: ReturnType<typeof createShimState>) => s.blur()],
  ])('%s drops the pending press', (_name, clear) => {
    const shim = createShimState();
    shim.mouseDown(1000, true);
    clear(shim);
    expect(shim.pending).toBeNull();
    expect(shim.mouseUp()).toBe(false);
  });
});

describe('context menu placement', () => {
  const view = { width: 1280, height: 800 };
  const size = { width: 200, height: 150 };
  it.each([
    ['in the open', { x: 100, y: 120 }, { left: 100, top: 120 }],
    ['at the bottom-right corner', { x: 1279, y: 799 }, { left: 1072, top: 642 }],
    ['at the top-left corner', { x: 0, y: 0 }, { left: 8, top: 8 }],
    ['near the right edge only', { x: 1200, y: 300 }, { left: 1072, top: 300 }],
  ])('%s', (_name, at, place) => {
    expect(placeMenu(at, size, view)).toEqual(place);
  });

  it('keeps the margin in a window smaller than the menu', () => {
    expect(placeMenu({ x: 50, y: 50 }, { width: 400, height: 900 }, { width: 300, height: 600 })).toEqual({
      left: 8,
      top: 8,
    });
  });
});

describe('fitFontSize', () => {
  // A text 10 px wide per pixel of font size.
  const linear = (size: number) => size * 10;

  it.each([
    ['fits at the largest size', 300, 22, 10, 22],
    ['scales down in one step', 150, 22, 10, 15],
    ['rounds the first guess down to half a pixel', 157, 22, 10, 15.5],
    ['stops at the smallest size', 40, 22, 10, 10],
  ])('%s', (_name, available, largest, smallest, expected) => {
    expect(fitFontSize(available, linear, largest, smallest)).toBe(expected);
  });

  it('lowers by half pixels while a wide text still overflows, at most eight times', () => {
    // Width grows faster than the size (kerning, fixed padding): the first guess overflows.
    const measure = vi.fn((size: number) => size * 10 + 30);
    const size = fitFontSize(150, measure, 22, 6);
    expect(measure(size)).toBeLessThanOrEqual(150);
    expect(size).toBe(12);
    // Overflowing at every size below the largest: eight steps down from the first guess, then
    // the size stays, above the smallest one.
    const stubborn = vi.fn((size: number) => (size >= 22 ? 221 : 200));
    expect(fitFontSize(100, stubborn, 22, 1)).toBe(5.5);
    expect(stubborn).toHaveBeenCalledTimes(1 + 8);
  });
});

describe('cue drag item', () => {
  const cue = { id: 'c1', name: 'Intro', color: '#ff0000' };
  it.each([
    ['one cue', null, { kind: 'cue', cueId: 'c1', cueIds: null, color: '#ff0000', name: 'Intro' }],
    ['a selection of one', ['c1'], { kind: 'cue', cueId: 'c1', cueIds: null, color: '#ff0000', name: 'Intro' }],
    ['three cues', ['c1', 'c2', 'c3'], { kind: 'cue', cueId: 'c1', cueIds: ['c1', 'c2', 'c3'], color: '#ff0000', name: '3 cues' }],
  ])('%s', (_name, selected, item) => {
    expect(cueDragItem(cue, selected)).toEqual(item);
  });
});

describe('trackPointerDrag', () => {
  const fire = (target: EventTarget, type: string, members: Record<string, unknown> = {}) =>
    target.dispatchEvent(Object.assign(new Event(type), members));

  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['pointer up', 'pointerup', {}, false],
    ['pointer cancel', 'pointercancel', {}, true],
    ['window blur', 'blur', {}, true],
    ['Escape', 'keydown', { key: 'Escape' }, true],
  ])('ends once on %s', (_name, type, members, cancelled) => {
    const win = new EventTarget() as unknown as Window;
    const moves: unknown[] = [];
    const ends: Array<[string, boolean]> = [];
    trackPointerDrag(
      (event) => moves.push((event as unknown as { x: number }).x),
      (event, wasCancelled) => ends.push([event.type, wasCancelled]),
      win,
    );
    fire(win, 'pointermove', { x: 1 });
    fire(win, 'keydown', { key: 'a' });
    fire(win, type, members);
    fire(win, type, members);
    fire(win, 'pointerup');
    fire(win, 'pointermove', { x: 2 });
    expect(moves).toEqual([1]);
    expect(ends).toEqual([[type, cancelled]]);
  });

  it('has removed its listeners when onEnd runs, and survives throwing callbacks', () => {
    const win = new EventTarget() as unknown as Window;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let movesAfterEnd = 0;
    trackPointerDrag(
      () => {
        movesAfterEnd += 1;
        throw new Error('move');
      },
      () => {
        // A move dispatched from inside onEnd no longer reaches the tracker.
        fire(win, 'pointermove');
        throw new Error('end');
      },
      win,
    );
    fire(win, 'pointermove');
    fire(win, 'pointerup');
    expect(movesAfterEnd).toBe(1);
    expect(error).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['passes Escape on by default', {}, false],
    ['keeps Escape from the page when asked', { keepEscape: true }, true],
  ])('%s', (_name, options, kept) => {
    const win = new EventTarget() as unknown as Window;
    const onEnd = vi.fn();
    trackPointerDrag(() => {}, onEnd, win, options);
    const escape = Object.assign(new Event('keydown', { cancelable: true }), { key: 'Escape' });
    win.dispatchEvent(escape);
    expect(onEnd).toHaveBeenCalledWith(escape, true);
    expect([escape.defaultPrevented, escape.cancelBubble]).toEqual([kept, kept]);
  });

  it('stops without calling onEnd', () => {
    const win = new EventTarget() as unknown as Window;
    const onMove = vi.fn();
    const onEnd = vi.fn();
    const stop = trackPointerDrag(onMove, onEnd, win);
    stop();
    fire(win, 'pointermove');
    fire(win, 'pointerup');
    expect(onMove).not.toHaveBeenCalled();
    expect(onEnd).not.toHaveBeenCalled();
  });
});
