// Some web views deliver a mouse press as mouse events only, without the pointer events every
// gesture of the interface listens to. The shim watches both in the capture phase and, when a
// mouse press arrives without a pointer press just before it, hands the page a synthetic
// pointer press and release built from the mouse events.

import { buttonsFor } from './buttons';

/** A mouse press this long after the last real pointer press counts as one without it. */
export const SHIM_GAP_MS = 60;

export { buttonsFor };

export interface PointerShimFlag {
  /** How many presses the shim synthesised. */
  handed: number;
}

declare global {
  interface Window {
    __OrvPointerShim?: PointerShimFlag;
  }
}

/**
 * The shim's decisions, apart from the DOM: which mouse press needs a synthetic pointer press,
 * and which release then needs its synthetic pointer release. Instants are event time stamps
 * in milliseconds.
 */
export function createShimState() {
  let lastPointerDown = Number.NEGATIVE_INFINITY;
  let pending: { at: number } | null = null;
  return {
    pointerDown(at: number): void {
      lastPointerDown = at;
    },
    pointerUp(): void {
      pending = null;
    },
    /** True when this mouse press is to be handed over as a pointer press. */
    mouseDown(at: number, targetConnected: boolean): boolean {
      if (at - lastPointerDown < SHIM_GAP_MS || !targetConnected) return false;
      pending = { at };
      return true;
    },
    /** True when this release ends a handed-over press. */
    mouseUp(): boolean {
      if (!pending) return false;
      pending = null;
      return true;
    },
    blur(): void {
      pending = null;
    },
    get pending(): { at: number } | null {
      return pending;
    },
  };
}

function pointerInit(mouse: MouseEvent, pressed: boolean): PointerEventInit {
  return {
    bubbles: true,
    cancelable: true,
    composed: true,
    clientX: mouse.clientX,
    clientY: mouse.clientY,
    screenX: mouse.screenX,
    screenY: mouse.screenY,
    ctrlKey: mouse.ctrlKey,
    shiftKey: mouse.shiftKey,
    altKey: mouse.altKey,
    metaKey: mouse.metaKey,
    button: mouse.button,
    buttons: pressed ? buttonsFor(mouse.button) : 0,
    detail: mouse.detail,
    pointerId: 1,
    pointerType: 'mouse',
    isPrimary: true,
    width: 1,
    height: 1,
    pressure: pressed ? 0.5 : 0,
  };
}

/** Installs the shim on `win` once; later calls for the same window do nothing. */
export function installPointerShim(win: Window = window): void {
  if (win.__OrvPointerShim) return;
  const flag: PointerShimFlag = { handed: 0 };
  win.__OrvPointerShim = flag;
  const state = createShimState();
  const doc = win.document;
  // The window's own constructors: the shim may serve another window than the script's.
  const scope = win as Window & typeof globalThis;

  win.addEventListener(
    'pointerdown',
    (event) => {
      if (event.isTrusted) state.pointerDown(event.timeStamp);
    },
    true,
  );
  win.addEventListener(
    'pointerup',
    (event) => {
      if (event.isTrusted) state.pointerUp();
    },
    true,
  );
  win.addEventListener(
    'mousedown',
    (event) => {
      if (!event.isTrusted) return;
      const target = event.target;
      const connected = target instanceof scope.Node && target.isConnected;
      if (!state.mouseDown(event.timeStamp, connected)) return;
      flag.handed += 1;
      // A handler that cancels the press (a drag of ours) cancels the mouse press's own default
      // too, as it would for a real pointer press: no text selection, no native drag.
      const handled = !target!.dispatchEvent(new scope.PointerEvent('pointerdown', pointerInit(event, true)));
      if (handled) event.preventDefault();
    },
    true,
  );
  win.addEventListener(
    'mouseup',
    (event) => {
      if (!event.isTrusted || !state.mouseUp()) return;
      // The release goes where the mouse is now, as a real one would, not to the pressed element.
      const under = doc.elementFromPoint(event.clientX, event.clientY);
      const target = under ?? event.target ?? doc.body;
      target?.dispatchEvent(new scope.PointerEvent('pointerup', pointerInit(event, false)));
    },
    true,
  );
  // Only the window's own blur: blurs of elements inside also pass a capturing listener.
  win.addEventListener('blur', (event) => {
    if (event.target === win) state.blur();
  });
}
