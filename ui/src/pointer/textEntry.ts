// Whether a key goes to a text field. The window-wide key handlers (the timeline, the cue list,
// the keyboard shortcuts) leave such keys to the field: Space types a blank, Backspace deletes
// a character, Ctrl+Z undoes the typing. A list (select) keeps its letters and arrows, but not
// Space: that is the play key wherever no text is typed.

/** Input types that take no typed text: keys on them may serve the shortcuts. */
const KEYLESS_INPUT_TYPES: ReadonlySet<string> = new Set([
  'button',
  'checkbox',
  'radio',
  'range',
  'color',
  'submit',
  'reset',
  'file',
]);

/** The parts of an element the test reads (an element, or anything shaped like one). */
interface ElementLike {
  tagName?: unknown;
  type?: unknown;
  isContentEditable?: unknown;
}

/**
 * True when `target` is a text area, a select, a content-editable element, or an input whose
 * type takes text (an input without a type is a text input).
 */
export function isTextEntry(target: EventTarget | ElementLike | null | undefined): boolean {
  return tagOf(target) === 'select' || typesText(target);
}

/** True when `target` takes typed text, a blank too: a text area, an editable element or a text input. */
export function typesText(target: EventTarget | ElementLike | null | undefined): boolean {
  if (target === null || typeof target !== 'object') return false;
  const element = target as ElementLike;
  if (element.isContentEditable === true) return true;
  const tag = tagOf(element);
  if (tag === 'textarea') return true;
  if (tag !== 'input') return false;
  const type = typeof element.type === 'string' ? element.type.toLowerCase() : '';
  return !KEYLESS_INPUT_TYPES.has(type);
}

function tagOf(target: EventTarget | ElementLike | null | undefined): string {
  if (target === null || typeof target !== 'object') return '';
  const tag = (target as ElementLike).tagName;
  return typeof tag === 'string' ? tag.toLowerCase() : '';
}
