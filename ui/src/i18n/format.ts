/** Values for the {placeholders} of a text; undefined and null leave a placeholder as it is. */
export type TextParams = Readonly<Record<string, unknown>>;

/** The plural category of a count in one language ("one", "few", "other", ...). */
export type PluralCategory = (count: number) => string;

const PLACEHOLDER = /\{(\w+)\}/g;
const IN_FORM = /\{(\w+)\}|#/g;
const PLURAL_HEAD = /\{(\w+),\s*plural,/y;
const FORM_HEAD = /\s*(=\d+|zero|one|two|few|many|other)\s*\{/y;
const BLOCK_END = /\s*\}/y;

/**
 * A text that counts something writes its forms as a plural block, the subset of ICU's message
 * syntax that translators know: `{n, plural, one {# cue} other {# cues}}`. A form is chosen by
 * the exact count (`=0`), else by the language's plural category, else `other`; in it `#`
 * stands for the count and {placeholders} are filled as elsewhere. (Only plural blocks are
 * needed here, and a message-format library would be a new dependency of the page.)
 */
export interface PluralBlock {
  /** The parameter that holds the count. */
  name: string;
  /** Each form's text by its category or exact count ("=0"). */
  forms: ReadonlyMap<string, string>;
  /** Where the block starts and ends in the text. */
  start: number;
  end: number;
}

function closingBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    if (text[i] === '{') depth += 1;
    else if (text[i] === '}' && (depth -= 1) === 0) return i;
  }
  return -1;
}

/** The plural blocks of a text in order; null when one is not well formed or has no `other`. */
export function pluralBlocks(text: string): PluralBlock[] | null {
  const blocks: PluralBlock[] = [];
  for (let i = text.indexOf('{'); i >= 0; i = text.indexOf('{', i + 1)) {
    PLURAL_HEAD.lastIndex = i;
    const head = PLURAL_HEAD.exec(text);
    if (!head) continue;
    const forms = new Map<string, string>();
    let at = PLURAL_HEAD.lastIndex;
    for (;;) {
      FORM_HEAD.lastIndex = at;
      const form = FORM_HEAD.exec(text);
      if (!form) break;
      const close = closingBrace(text, FORM_HEAD.lastIndex - 1);
      if (close < 0 || forms.has(form[1])) return null;
      forms.set(form[1], text.slice(FORM_HEAD.lastIndex, close));
      at = close + 1;
    }
    BLOCK_END.lastIndex = at;
    if (!BLOCK_END.exec(text) || !forms.has('other')) return null;
    blocks.push({ name: head[1], forms, start: i, end: BLOCK_END.lastIndex });
    i = BLOCK_END.lastIndex - 1;
  }
  return blocks;
}

function valueOf(params: TextParams, name: string): unknown {
  // Only the caller's own members count, so {constructor} or {__proto__} never reach
  // Object.prototype.
  return Object.hasOwn(params, name) ? params[name] : undefined;
}

function fill(text: string, params: TextParams, pattern: RegExp, count?: unknown): string {
  return text.replace(pattern, (whole, name: string | undefined) => {
    if (name === undefined) return String(count);
    const value = valueOf(params, name);
    return value === undefined || value === null ? whole : String(value);
  });
}

const englishCategory: PluralCategory = (count) => (count === 1 ? 'one' : 'other');

/**
 * The text with every {name} whose parameter has a value replaced by that value as text, and
 * every plural block whose count is given replaced by its form for that count (`category` gives
 * the language's rule). One pass: a value that itself looks like a placeholder is not expanded
 * again. A block whose count is missing stays as it is, as a placeholder does.
 */
export function fillPlaceholders(text: string, params: TextParams, category: PluralCategory = englishCategory): string {
  const blocks = text.includes('plural,') ? (pluralBlocks(text) ?? []) : [];
  let out = '';
  let last = 0;
  for (const block of blocks) {
    const value = valueOf(params, block.name);
    if (value === undefined || value === null) continue;
    const count = Number(value);
    const form =
      block.forms.get(`=${count}`) ??
      (Number.isFinite(count) ? block.forms.get(category(Math.abs(count))) : undefined) ??
      (block.forms.get('other') as string);
    out += fill(text.slice(last, block.start), params, PLACEHOLDER) + fill(form, params, IN_FORM, value);
    last = block.end;
  }
  return out + fill(text.slice(last), params, PLACEHOLDER);
}

/** The text with each plural block replaced by its `other` form, as the text reads for a count. */
export function otherForms(text: string): string {
  const blocks = pluralBlocks(text) ?? [];
  let out = '';
  let last = 0;
  for (const block of blocks) {
    out += text.slice(last, block.start) + (block.forms.get('other') as string);
    last = block.end;
  }
  return out + text.slice(last);
}
