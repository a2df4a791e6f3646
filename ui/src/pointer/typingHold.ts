// Keys typed into a field stay in the field. A busy web view sends mouse and keyboard input to
// the page along two separate queues: a press made just after typing can reach the page while
// the last keys typed before it are still on their way. The press would take the focus from the
// field (and change what the field edits, a click on another cue say) and the late keys would
// become shortcuts ("c" the scissors). So a press that outruns keys typed before it is held,
// with every mouse event after it, until those keys have arrived, and then handed to the page.
// Keys and presses are ordered by their own time stamps: the web view stamps both with the X
// server's time of the input, one clock for both queues, however late the page gets them.
//
// The web view does not give a press whose pointerdown was cancelled its mouse events: a held
// press arrives as pointerdown, pointerup and click, without the mousedown that moves the focus.
// The replay makes the mouse events the web view would have made and moves the focus itself;
// without that the press only took the focus from the field (the page blurs a field pressed
// outside) and every key typed next went to the window's shortcuts.

import { buttonsFor } from './buttons';
import { isTextEntry, typesText } from './textEntry';

/** Lag beyond the press's own by which the keys must trail before a press waits for them. */
export const KEY_LAG_MARGIN_MS = 60;
/**
 * The quiet after the last key that ends a hold no later key has ended: four times the gaps
 * between keys, within these. A busy web view hands keys on in bursts with long gaps between
 * them; a shorter wait let the press go between two bursts, and the keys of the second burst,
 * typed before the press, went into the field it opened.
 */
export const QUIET_MIN_MS = 1000;
export const QUIET_MAX_MS = 5000;
const QUIET_GAPS = 4;
/** A press this soon after the last key, on a page that lags, may have outrun keys still queued. */
export const RECENT_TYPING_MS = 1000;
/** A press never waits longer than this. */
export const MAX_HOLD_MS = 10_000;
/** How many of the latest keys' arrival gaps count. */
const GAPS_KEPT = 4;

export type KeyVerdict = 'free' | 'before-press' | 'after-press';

/**
 * The decisions, apart from the DOM. Instants are milliseconds: `stamp` an event's own time
 * stamp, `now` the page's clock when the page handles it (the two differ by a constant, so
 * only differences of lags count; the least lag seen stands for that constant).
 *
 * A held press goes on when a key typed after it arrives (the keys before it are in: one
 * queue hands them on in order), else a quiet spell after the last key typed before it.
 */
export function createTypingHold() {
  /** The last key typed into a text field: its stamp and when the page had it. */
  let lastKey: { stamp: number; now: number } | null = null;
  /** Gaps between the arrivals of the latest keys, newest last. */
  let gaps: number[] = [];
  /** Lags of the latest keys: one that came with little lag may have been ahead of a queue. */
  let lags: number[] = [];
  /** The least lag of any key or press seen: the clocks' offset with no queue in between. */
  let baseLag = Number.POSITIVE_INFINITY;
  let hold: { at: number; releaseAt: number; deadline: number } | null = null;

  const lagOf = (stamp: number, now: number) => {
    const lag = now - stamp;
    baseLag = Math.min(baseLag, lag);
    return lag;
  };
  /** How long after a key the next one may still come: keys queued behind a busy page arrive far apart. */
  const quiet = () => Math.min(QUIET_MAX_MS, Math.max(QUIET_MIN_MS, QUIET_GAPS * Math.max(0, ...gaps)));

  const noteKey = (stamp: number, now: number) => {
    if (lastKey) gaps = [...gaps, now - lastKey.now].slice(-GAPS_KEPT);
    lastKey = { stamp, now };
    lags = [...lags, lagOf(stamp, now)].slice(-GAPS_KEPT);
  };

  /** When a press made at `stamp` may go, with the keys before it in. */
  const dueFor = (stamp: number) => {
    const keyLag = lastKey ? lastKey.now - lastKey.stamp : 0;
    return Math.max(stamp + keyLag + KEY_LAG_MARGIN_MS, (lastKey?.now ?? 0) + quiet());
  };

  return {
    /**
     * A key reached the page. "before-press": it was typed before the held press and belongs
     * to the field; "after-press": typed after it, so the press must come first; else "free".
     */
    key(stamp: number, now: number, intoField: boolean): KeyVerdict {
      const verdict: KeyVerdict = !hold ? 'free' : stamp < hold.at ? 'before-press' : 'after-press';
      if (intoField || verdict === 'before-press') noteKey(stamp, now);
      if (verdict === 'before-press' && hold) {
        // More may follow: a key typed at the press comes this much later at the keys' lag, and
        // the next key at least a quiet spell after this one.
        hold.releaseAt = Math.min(hold.deadline, Math.max(hold.releaseAt, dueFor(hold.at)));
      }
      return verdict;
    },

    /**
     * A press outside the focused field that took the last key: whether it must wait for keys
     * typed before it. It waits when the keys trail the press (their lag beyond its own), or
     * when it came soon after the last key while keys or presses lag: a busy page hands keys
     * on in bursts, and the last one in may be well ahead of others still queued.
     */
    press(stamp: number, now: number): boolean {
      if (hold) return true;
      if (!lastKey) return false;
      const keyLag = lastKey.now - lastKey.stamp;
      const pressLag = lagOf(stamp, now);
      const trailing = keyLag - pressLag > KEY_LAG_MARGIN_MS;
      const busy =
        stamp - lastKey.stamp <= RECENT_TYPING_MS && Math.max(pressLag, ...lags) - baseLag > KEY_LAG_MARGIN_MS;
      if (!trailing && !busy) return false;
      const due = dueFor(stamp);
      if (due <= now) return false;
      const deadline = now + MAX_HOLD_MS;
      hold = { at: stamp, releaseAt: Math.min(due, deadline), deadline };
      return true;
    },

    get holding(): boolean {
      return hold !== null;
    },

    /** When the held press is due on the page's clock, or null. */
    get releaseAt(): number | null {
      return hold?.releaseAt ?? null;
    },

    release(): void {
      hold = null;
    },

    /**
     * The press held first was handed on and a later one, pressed at `stamp`, is still held:
     * it now waits for the keys typed before it, as the first one did.
     */
    holdNext(stamp: number, now: number): void {
      const deadline = now + MAX_HOLD_MS;
      hold = { at: stamp, releaseAt: Math.min(Math.max(dueFor(stamp), now), deadline), deadline };
    },

    /** The focus left the field another way: its keys are history. */
    forgetKeys(): void {
      lastKey = null;
      gaps = [];
      lags = [];
    },
  };
}

/**
 * Where a key goes that arrives after the press it was typed before was handed on (a hold let
 * go at its limit): into the field it was typed into, never to the window's shortcuts. `typed`
 * is the key's stamp, `pressedAt` the stamp of the press handed on last.
 */
export function lateKeyGoesBack(typed: number, pressedAt: number | null, fieldStillThere: boolean): boolean {
  return pressedAt !== null && fieldStillThere && typed < pressedAt;
}

const HELD_TYPES = [
  'pointerdown',
  'mousedown',
  'pointermove',
  'mousemove',
  'pointerup',
  'mouseup',
  'pointercancel',
  'click',
  'auxclick',
  'dblclick',
  'contextmenu',
] as const;

/** One event the replay hands the page: `from` is the held event it copies, `made` when the web view gave none. */
export interface ReplayStep {
  type: string;
  from: number;
  made: boolean;
}

/**
 * The events a held sequence is replayed as: each press and release with both its pointer and
 * its mouse event, in the order the web view gives them (pointer first), whichever of the two
 * the web view gave. A made mouse event goes where its pointer event went.
 */
export function replaySteps(held: readonly string[]): ReplayStep[] {
  const steps: ReplayStep[] = [];
  let down: number | null = null;
  let up: number | null = null;
  const flush = () => {
    if (down !== null) steps.push({ type: 'mousedown', from: down, made: true });
    if (up !== null) steps.push({ type: 'mouseup', from: up, made: true });
    down = null;
    up = null;
  };
  held.forEach((type, from) => {
    const paired = (type === 'mousedown' && down !== null) || (type === 'mouseup' && up !== null);
    if (paired) {
      if (type === 'mousedown') down = null;
      else up = null;
    } else {
      flush();
    }
    if (type === 'mousedown' && !paired) steps.push({ type: 'pointerdown', from, made: true });
    steps.push({ type, from, made: false });
    if (type === 'mouseup' && !paired) steps.push({ type: 'pointerup', from, made: true });
    if (type === 'pointerdown') down = from;
    if (type === 'pointerup') up = from;
  });
  flush();
  return steps;
}

const FOCUSABLE = 'input, select, textarea, button, a[href], [tabindex], [contenteditable=""], [contenteditable="true"]';

interface HeldEvent {
  type: string;
  stamp: number;
  target: EventTarget | null;
  init: PointerEventInit;
}

/**
 * How many of the held events to hand on before a key pressed at `until`: every press made
 * before it, with what followed each (its moves and release); a press made after it waits on.
 * The first press always goes.
 */
export function heldBefore(held: readonly { type: string; stamp: number }[], until: number): number {
  // A press starts with its pointerdown, or with a mousedown where the web view gave none.
  const starts = (index: number) =>
    held[index]!.type === 'pointerdown' || (held[index]!.type === 'mousedown' && held[index - 1]?.type !== 'pointerdown');
  const next = held.findIndex((event, index) => index > 0 && starts(index) && event.stamp > until);
  return next < 0 ? held.length : next;
}

function initOf(event: MouseEvent): PointerEventInit {
  const init: PointerEventInit = {
    bubbles: event.bubbles,
    cancelable: event.cancelable,
    composed: event.composed,
    clientX: event.clientX,
    clientY: event.clientY,
    screenX: event.screenX,
    screenY: event.screenY,
    ctrlKey: event.ctrlKey,
    shiftKey: event.shiftKey,
    altKey: event.altKey,
    metaKey: event.metaKey,
    button: event.button,
    buttons: event.buttons,
    detail: event.detail,
  };
  if ('pointerId' in event) {
    const pointer = event as PointerEvent;
    Object.assign(init, {
      pointerId: pointer.pointerId,
      pointerType: pointer.pointerType,
      isPrimary: pointer.isPrimary,
      width: pointer.width,
      height: pointer.height,
      pressure: pointer.pressure,
    });
  }
  return init;
}

/** The mouse event a pointer event stands for: a press holds its button, a release none. */
function mouseInit(init: PointerEventInit, type: string): MouseEventInit {
  const pressed = type === 'mousedown';
  return {
    bubbles: true,
    cancelable: true,
    composed: true,
    clientX: init.clientX,
    clientY: init.clientY,
    screenX: init.screenX,
    screenY: init.screenY,
    ctrlKey: init.ctrlKey,
    shiftKey: init.shiftKey,
    altKey: init.altKey,
    metaKey: init.metaKey,
    button: init.button,
    buttons: pressed ? buttonsFor(init.button ?? 0) : 0,
    detail: 1,
  };
}

function asPointer(init: PointerEventInit, pressed: boolean): PointerEventInit {
  return {
    ...init,
    buttons: pressed ? buttonsFor(init.button ?? 0) : 0,
    pointerId: 1,
    pointerType: 'mouse',
    isPrimary: true,
    width: 1,
    height: 1,
    pressure: pressed ? 0.5 : 0,
  };
}

/**
 * Installs the hold on `win` (its listeners run before those installed later). Only the web
 * view's own events are held; the ones it hands back are made by the page.
 */
export function installTypingHold(win: Window): void {
  const doc = win.document;
  const scope = win as Window & typeof globalThis;
  const decide = createTypingHold();
  let held: HeldEvent[] = [];
  let timer: number | null = null;
  /** The field the last key was typed into. */
  let typedInto: Element | null = null;
  /** The last press handed on after a hold, and the field typed into before it. */
  let handedOn: { stamp: number; field: Element | null } | null = null;

  const schedule = () => {
    if (timer !== null) win.clearTimeout(timer);
    const at = decide.releaseAt;
    // Its time up, the first held press goes; one made after it waits on for its own keys.
    timer = at === null ? null : win.setTimeout(() => replay(held[0]?.stamp), Math.max(0, at - win.performance.now()));
  };

  /**
   * Hands on the held presses made before a key pressed at `until` (all of them without it);
   * a press made after that key stays held until the keys typed before it are in. Presses held
   * together (one, then "+ Cue" while the keys of a busy page still came in) once went on
   * together, and the keys typed between them went to the field the second one opened.
   */
  function replay(until = Number.POSITIVE_INFINITY): void {
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
    const count = heldBefore(held, until);
    const events = held.slice(0, count);
    const lastPress = [...events].reverse().find((event) => event.type === 'pointerdown' || event.type === 'mousedown');
    if (lastPress) handedOn = { stamp: lastPress.stamp, field: typedInto };
    held = held.slice(count);
    if (held.length > 0) {
      decide.holdNext(held[0]!.stamp, win.performance.now());
      schedule();
    } else {
      decide.release();
    }
    const targets = events.map((event) =>
      event.target instanceof scope.Node && event.target.isConnected
        ? event.target
        : (doc.elementFromPoint(event.init.clientX ?? 0, event.init.clientY ?? 0) ?? doc.body),
    );
    // A cancelled pointerdown keeps its press's mouse events from the page, as the web view does.
    let pressCancelled = false;
    for (const step of replaySteps(events.map((event) => event.type))) {
      const event = events[step.from]!;
      const target = targets[step.from]!;
      if (step.made && step.type.startsWith('mouse') && pressCancelled) continue;
      const pointer = step.type.startsWith('pointer');
      const init = step.made ? (pointer ? asPointer(event.init, step.type === 'pointerdown') : mouseInit(event.init, step.type)) : event.init;
      const made = pointer ? new scope.PointerEvent(step.type, init) : new scope.MouseEvent(step.type, init);
      const proceeded = target.dispatchEvent(made);
      if (step.type === 'pointerdown') pressCancelled = !proceeded;
      // What the web view does after a mouse press: the focus goes where the press landed.
      if (step.type === 'mousedown' && proceeded && target instanceof scope.Element) focusAt(target);
    }
  }

  /** Does what `key` would have done in `field`, which no longer has the focus. */
  function typeInto(field: HTMLElement, key: KeyboardEvent): void {
    const text = field instanceof scope.HTMLInputElement || field instanceof scope.HTMLTextAreaElement ? field : null;
    const plain = !key.ctrlKey && !key.metaKey && !key.altKey;
    if (text && plain && (key.key.length === 1 || key.key === 'Backspace')) {
      const start = text.selectionStart ?? text.value.length;
      const end = text.selectionEnd ?? start;
      const [from, to, insert] =
        key.key === 'Backspace' ? (start === end ? [Math.max(0, start - 1), end, ''] : [start, end, '']) : [start, end, key.key];
      const value = text.value.slice(0, from) + insert + text.value.slice(to);
      // The prototype's setter, so that the page's own handlers see the change as typed.
      const proto = text instanceof scope.HTMLInputElement ? scope.HTMLInputElement.prototype : scope.HTMLTextAreaElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value')?.set?.call(text, value);
      try {
        text.setSelectionRange(from + insert.length, from + insert.length);
      } catch {
        // An input type without a caret.
      }
      text.dispatchEvent(new scope.InputEvent('input', { bubbles: true, data: insert || null, inputType: insert ? 'insertText' : 'deleteContentBackward' }));
      return;
    }
    // Return, Escape, Tab and the like: the field's own handlers take it.
    field.dispatchEvent(
      new scope.KeyboardEvent('keydown', {
        key: key.key,
        code: key.code,
        ctrlKey: key.ctrlKey,
        shiftKey: key.shiftKey,
        altKey: key.altKey,
        metaKey: key.metaKey,
        repeat: key.repeat,
        bubbles: true,
        cancelable: true,
        composed: true,
      }),
    );
  }

  function focusAt(target: Element): void {
    const focusable = target.closest<HTMLElement>(FOCUSABLE);
    if (!focusable) {
      if (doc.activeElement instanceof scope.HTMLElement && isTextEntry(doc.activeElement)) doc.activeElement.blur();
      return;
    }
    if (focusable === doc.activeElement) return;
    focusable.focus();
    // A focus() from script selects a text field's whole text, which the next key would
    // replace; a click leaves the caret in the text: at its end here.
    if (
      (focusable instanceof scope.HTMLInputElement || focusable instanceof scope.HTMLTextAreaElement) &&
      typesText(focusable)
    ) {
      try {
        const end = focusable.value.length;
        focusable.setSelectionRange(end, end);
      } catch {
        // An input type without a caret (number, email) keeps what focus() did.
      }
    }
  }

  win.addEventListener(
    'keydown',
    (event) => {
      if (!event.isTrusted) return;
      const field = handedOn?.field ?? null;
      const fieldThere = field !== null && field.isConnected && isTextEntry(field);
      if (
        !decide.holding &&
        field !== doc.activeElement &&
        lateKeyGoesBack(event.timeStamp, handedOn?.stamp ?? null, fieldThere)
      ) {
        // Typed into the field before a press that went on without it: it goes there, never
        // to a shortcut nor to the field the press opened.
        event.stopImmediatePropagation();
        event.preventDefault();
        decide.key(event.timeStamp, win.performance.now(), true);
        typeInto(field as HTMLElement, event);
        return;
      }
      const intoField = isTextEntry(event.target);
      if (intoField) typedInto = event.target as Element;
      const verdict = decide.key(event.timeStamp, win.performance.now(), intoField);
      if (verdict === 'before-press') schedule();
      // A key typed after the held press: the press comes first, then the key goes where it
      // leaves the focus.
      else if (verdict === 'after-press') replay(event.timeStamp);
    },
    true,
  );

  const onMouse = (event: Event) => {
    if (!event.isTrusted) return;
    const mouse = event as MouseEvent;
    if (!decide.holding) {
      if (event.type !== 'pointerdown' && event.type !== 'mousedown') return;
      const focused = doc.activeElement;
      const target = event.target;
      if (!isTextEntry(focused) || focused !== typedInto) return;
      if (target instanceof scope.Node && focused!.contains(target)) return;
      if (!decide.press(mouse.timeStamp, win.performance.now())) return;
      schedule();
    }
    held.push({ type: event.type, stamp: mouse.timeStamp, target: event.target, init: initOf(mouse) });
    event.stopImmediatePropagation();
    if (event.cancelable) event.preventDefault();
  };
  for (const type of HELD_TYPES) win.addEventListener(type, onMouse, true);

  // Without the window's focus no key of the field comes any more.
  win.addEventListener('blur', (event) => {
    if (event.target !== win) return;
    decide.forgetKeys();
    if (decide.holding) replay();
  });
}
