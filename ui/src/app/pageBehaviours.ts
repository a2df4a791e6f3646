// Behaviours of the whole main page that no single panel owns: Enter leaves a text field, a press
// elsewhere commits the field being typed in, dropped files never replace the page, pressed
// buttons flash, and range sliders expose their position to the style sheet.

/** Input types that hold no typed text (Enter and outside presses leave them alone). */
const NON_TEXT_INPUTS = new Set(['checkbox', 'radio', 'range', 'color', 'file', 'button', 'submit']);

const FLASH_CLASS = 'clicked';
const FLASHING = '.btn, .tbtn, .iconbtn';
/** The flash class goes at the end of its animation, at the latest after this. */
export const FLASH_MAX_MS = 800;

function isTextInput(element: Element | null): element is HTMLInputElement {
  return (
    element !== null &&
    element.tagName === 'INPUT' &&
    !NON_TEXT_INPUTS.has(((element as HTMLInputElement).type || 'text').toLowerCase())
  );
}

function isTextField(element: Element | null): element is HTMLElement {
  if (!element) return false;
  if (isTextInput(element) || element.tagName === 'TEXTAREA') return true;
  return (element as HTMLElement).isContentEditable === true;
}

/** A range slider's position in percent, 0-100 (50 for a range of width 0). */
export function rangePercent(value: number, min: number, max: number): number {
  const lo = Number.isFinite(min) ? min : 0;
  const hi = Number.isFinite(max) ? max : 100;
  if (hi === lo) return 50;
  const percent = ((value - lo) / (hi - lo)) * 100;
  return Number.isFinite(percent) ? Math.min(100, Math.max(0, percent)) : 50;
}

function carriesFiles(event: DragEvent): boolean {
  const types = event.dataTransfer?.types;
  return !!types && Array.from(types).includes('Files');
}

/** Installs the page-wide behaviours on `win`; returns the function that removes them. */
export function installPageBehaviours(win: Window = window): () => void {
  const doc = win.document;
  const flashTimers = new Map<Element, ReturnType<typeof setTimeout>>();

  const onKeyDown = (event: KeyboardEvent): void => {
    if (event.key !== 'Enter' || event.defaultPrevented || event.isComposing) return;
    if (event.shiftKey || event.altKey) return;
    const target = event.target as Element | null;
    if (isTextInput(target)) target.blur();
  };

  // Drop zones handle their own drops and stop the default; anywhere else a file would
  // replace the page.
  const onDragOver = (event: DragEvent): void => {
    if (carriesFiles(event)) event.preventDefault();
  };
  const onDrop = (event: DragEvent): void => {
    if (carriesFiles(event)) event.preventDefault();
  };

  const onPressCapture = (event: Event): void => {
    const focused = doc.activeElement;
    const target = event.target as Node | null;
    if (isTextField(focused) && !(target && focused.contains(target))) focused.blur();
  };

  const endFlash = (element: Element): void => {
    element.classList.remove(FLASH_CLASS);
    const timer = flashTimers.get(element);
    if (timer !== undefined) clearTimeout(timer);
    flashTimers.delete(element);
  };

  const onPress = (event: Event): void => {
    const target = event.target as Element | null;
    const button = target && typeof target.closest === 'function' ? target.closest(FLASHING) : null;
    if (!button) return;
    endFlash(button);
    // Reading the layout between removal and re-adding restarts the animation.
    void (button as HTMLElement).offsetWidth;
    button.classList.add(FLASH_CLASS);
    button.addEventListener('animationend', () => endFlash(button), { once: true });
    flashTimers.set(
      button,
      setTimeout(() => endFlash(button), FLASH_MAX_MS),
    );
  };

  const onInput = (event: Event): void => {
    const target = event.target as HTMLInputElement | null;
    if (!target || target.tagName !== 'INPUT' || target.type !== 'range') return;
    const percent = rangePercent(Number(target.value), Number.parseFloat(target.min), Number.parseFloat(target.max));
    target.style.setProperty('--p', `${percent}%`);
  };

  win.addEventListener('keydown', onKeyDown);
  win.addEventListener('dragover', onDragOver);
  win.addEventListener('drop', onDrop);
  win.addEventListener('pointerdown', onPressCapture, { capture: true });
  win.addEventListener('pointerdown', onPress, { capture: true });
  win.addEventListener('input', onInput, { capture: true });

  return () => {
    win.removeEventListener('keydown', onKeyDown);
    win.removeEventListener('dragover', onDragOver);
    win.removeEventListener('drop', onDrop);
    win.removeEventListener('pointerdown', onPressCapture, { capture: true });
    win.removeEventListener('pointerdown', onPress, { capture: true });
    win.removeEventListener('input', onInput, { capture: true });
    for (const element of [...flashTimers.keys()]) endFlash(element);
  };
}

/** Keeps the body's "playing" class while the clock runs or LTC is read. */
export function setPlayingClass(body: HTMLElement, playing: boolean): void {
  body.classList.toggle('playing', playing);
}
