import { afterEach, describe, expect, it, vi } from 'vitest';
import { buttonsFor, createShimState } from './shim';
import { cueDragItem } from './drag';
import { placeMenu } from './contextMenu';
import { fitFontSize } from './fitFontSize';
import { trackPointerDrag } from './track';
import { createTypingHold, heldBefore, KEY_LAG_MARGIN_MS, lateKeyGoesBack, MAX_HOLD_MS, replaySteps } from './typingHold';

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

// Instants as a busy WebKit window gave them: key and mouse stamps on the X server's clock, the
// page's clock 90 ms behind it; the keys queued 1.1 s behind the mouse.
describe('typing hold decisions', () => {
  it('holds a press that outran keys typed before it until they are in, each one pushing the end', () => {
    const hold = createTypingHold();
    expect(hold.key(9302, 10408, true)).toBe('free');
    expect(hold.press(10733, 10646)).toBe(true);
    expect(hold.releaseAt).toBe(10733 + 1106 + KEY_LAG_MARGIN_MS);
    // A key typed before the press, later still: the press waits for what may follow it.
    expect(hold.key(9337, 10686, false)).toBe('before-press');
    expect(hold.releaseAt).toBe(10733 + 1349 + KEY_LAG_MARGIN_MS);
    // Typed after the press: the press must come first.
    expect(hold.key(10800, 12100, false)).toBe('after-press');
    hold.release();
    expect(hold.holding).toBe(false);
    expect(hold.key(10900, 12150, false)).toBe('free');
  });

  it.each([
    ['keys that keep up with the mouse', [9302, 9390], [10733, 10820]],
    ['no key typed yet', null, [10733, 10646]],
    ['keys that trailed, but every key typed before the press is in by now', [9302, 10408], [10733, 11900]],
  ])('lets a press through at once with %s', (_case, key, press) => {
    const hold = createTypingHold();
    if (key) hold.key(key[0], key[1], true);
    expect(hold.press(press[0], press[1])).toBe(false);
    expect(hold.holding).toBe(false);
  });

  it('waits four times the gaps between the keys after the last one, at least a second, never past its limit', () => {
    const hold = createTypingHold();
    // Keys typed 20 ms apart reach the page 300 ms apart behind a busy page.
    hold.key(1000, 9000, true);
    hold.key(1020, 9300, true);
    expect(hold.press(1500, 9350)).toBe(true);
    // At the keys' lag a key typed at the press comes at 1500 + 8280; the quiet spell is longer.
    expect(hold.releaseAt).toBe(9300 + 4 * 300);
    expect(hold.key(1040, 9600, false)).toBe('before-press');
    expect(hold.releaseAt).toBe(9600 + 4 * 300);
    // A key that trailed by a whole minute: the press is let go at its limit.
    hold.key(1060, 70_000, false);
    expect(hold.releaseAt).toBe(9350 + MAX_HOLD_MS);
  });

  // While the show played with every core busy, keys came in bursts with gaps longer than twice
  // the gaps before: the hold ended between two bursts and the second burst, typed before the
  // press, went into the field it opened ("S1 Q10 playi" in the name, "ng look v0/co" in the
  // address). Each row: the events in the order the page had them, [kind, stamp, page clock],
  // with what the page does with each ("go" the press goes on, "late" a key of the field that
  // arrives after the press went on).
  type Step = [kind: 'field-key' | 'key' | 'press' | 'tick', stamp: number, now: number, expect: string];
  it.each<[string, Step[]]>([
    [
      'keys in bursts a second apart: the press waits for the key typed after it',
      [
        ['field-key', 1000, 1300, 'free'],
        ['field-key', 1030, 1310, 'free'],
        ['field-key', 1060, 1320, 'free'],
        ['press', 1200, 1215, 'held'],
        ['tick', 0, 2000, 'held'],
        // The next burst: keys typed before the press, 0.9 s after the last one in.
        ['key', 1090, 2020, 'before-press'],
        ['key', 1120, 2030, 'before-press'],
        ['tick', 0, 2900, 'held'],
        ['key', 1300, 3100, 'after-press'],
      ],
    ],
    [
      'the last key in was ahead of a queue the press outran, though its lag was small',
      [
        ['field-key', 1000, 1500, 'free'],
        ['field-key', 1030, 1040, 'free'],
        ['press', 1100, 1115, 'held'],
        ['key', 1060, 1700, 'before-press'],
        ['key', 1150, 1720, 'after-press'],
      ],
    ],
    [
      'at rest the keys keep up: the press goes at once',
      [
        ['field-key', 1000, 1005, 'free'],
        ['field-key', 1030, 1034, 'free'],
        ['press', 1150, 1153, 'go'],
        ['key', 1200, 1204, 'free'],
      ],
    ],
    [
      'a press with no key after it goes a quiet spell after the last key typed before it',
      [
        ['field-key', 1000, 1400, 'free'],
        ['press', 1100, 1150, 'held'],
        ['key', 1050, 1600, 'before-press'],
        ['tick', 0, 2590, 'held'],
        ['tick', 0, 2660, 'go'],
      ],
    ],
  ])('%s', (_name, steps) => {
    const hold = createTypingHold();
    for (const [kind, stamp, now, expected] of steps) {
      if (kind === 'tick') {
        const due = hold.releaseAt !== null && hold.releaseAt <= now;
        if (due) hold.release();
        expect(due ? 'go' : hold.holding ? 'held' : 'go').toBe(expected);
      } else if (kind === 'press') {
        expect(hold.press(stamp, now) ? 'held' : 'go').toBe(expected);
      } else {
        expect(hold.key(stamp, now, kind === 'field-key')).toBe(expected);
      }
    }
  });

  it.each([
    ['typed before the press handed on', 900, 1000, true, true],
    ['typed after it', 1100, 1000, true, false],
    ['no press handed on', 900, null, true, false],
    ['its field gone', 900, 1000, false, false],
  ])('a key arriving after its press went on goes back to its field: %s', (_name, typed, pressedAt, there, back) => {
    expect(lateKeyGoesBack(typed, pressedAt, there)).toBe(back);
  });

  it('forgets the keys when the focus leaves the window: a later press goes at once', () => {
    const hold = createTypingHold();
    hold.key(1000, 9000, true);
    hold.forgetKeys();
    expect(hold.press(1500, 9010)).toBe(false);
  });
});

// A held press replays as the web view gives an unheld one. It held back the mousedown of a
// press whose pointerdown was held (cancelled): the replay moved no focus, the field typed into
// was only blurred, and the keys typed next went to the window's shortcuts.
describe('replay of a held press', () => {
  const shown = (held: string[]) =>
    replaySteps(held).map((step) => `${step.made ? '+' : ''}${step.type}@${step.from}`);

  it.each([
    ['pointer events only', ['pointerdown', 'pointerup', 'click'], ['pointerdown@0', '+mousedown@0', 'pointerup@1', '+mouseup@1', 'click@2']],
    [
      'pointer and mouse events',
      ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'],
      ['pointerdown@0', 'mousedown@1', 'pointerup@2', 'mouseup@3', 'click@4'],
    ],
    ['mouse events only', ['mousedown', 'mouseup', 'click'], ['+pointerdown@0', 'mousedown@0', 'mouseup@1', '+pointerup@1', 'click@2']],
    ['a press still held', ['pointerdown'], ['pointerdown@0', '+mousedown@0']],
    [
      'moves between press and release',
      ['pointerdown', 'pointermove', 'pointerup'],
      ['pointerdown@0', '+mousedown@0', 'pointermove@1', 'pointerup@2', '+mouseup@2'],
    ],
    [
      'a double click',
      ['pointerdown', 'pointerup', 'click', 'pointerdown', 'pointerup', 'click', 'dblclick'],
      ['pointerdown@0', '+mousedown@0', 'pointerup@1', '+mouseup@1', 'click@2', 'pointerdown@3', '+mousedown@3', 'pointerup@4', '+mouseup@4', 'click@5', 'dblclick@6'],
    ],
  ])('%s', (_name, held, steps) => {
    expect(shown(held)).toEqual(steps);
  });
});

// While the show played, a click on the address field and then one on "+ Cue" were held
// together and went on together at the first address key: the address typed between them went
// into the next cue's name.
describe('which held presses a key lets through', () => {
  const held = [
    { type: 'pointerdown', stamp: 100 },
    { type: 'mousedown', stamp: 100 },
    { type: 'pointerup', stamp: 180 },
    { type: 'click', stamp: 180 },
    { type: 'pointerdown', stamp: 900 },
    { type: 'pointerup', stamp: 950 },
    { type: 'click', stamp: 950 },
    { type: 'mousedown', stamp: 1500 },
    { type: 'mouseup', stamp: 1550 },
  ];
  it.each([
    ['a key typed between the first press and its release', 150, 4],
    ['a key typed between the first and the second press', 400, 4],
    ['a key typed after the second press', 1000, 7],
    ['a key typed after all of them', 2000, 9],
    ['a key at the first press', 100, 4],
    ['no key (the hold ends)', Number.POSITIVE_INFINITY, 9],
  ])('%s', (_name, until, count) => {
    expect(heldBefore(held, until)).toBe(count);
  });
});
