// Colours are stored as "#rrggbb" or as references to the theme's variables (var(--name)). Colour
// inputs only take "#rrggbb", so a reference is resolved first: through the page's style when
// that gives a usable colour, else through the theme's stock values.

/** The colour used when nothing better is known. */
export const DEFAULT_HEX = '#ff7a1a';

/** Stock values of the theme variables colours may refer to. */
const THEME_COLORS: ReadonlyMap<string, string> = new Map([
  ['--orange', '#ff7a1a'],
  ['--neon-green', '#3dffa0'],
  ['--neon-cyan', '#2ad4ff'],
  ['--neon-purple', '#9b5cff'],
  ['--neon-pink', '#ff4d9d'],
  ['--neon-red', '#ff3b3b'],
  ['--neon-yellow', '#ffd24d'],
  ['--neon-blue', '#4d8bff'],
]);

const VAR_REFERENCE = /^var\(\s*(--[A-Za-z0-9_-]+)\s*(?:,[^)]*)?\)$/;

/** The computed value of a custom property on the document's root, or "" outside a page. */
export function rootVariable(name: string): string {
  try {
    if (typeof document === 'undefined' || typeof getComputedStyle !== 'function') return '';
    return getComputedStyle(document.documentElement).getPropertyValue(name);
  } catch {
    return '';
  }
}

const byte = (n: number): string =>
  Math.round(Math.min(255, Math.max(0, n)))
    .toString(16)
    .padStart(2, '0');

/** "#rrggbb" of a hex colour ("#rgb" or "#rrggbb", alpha ignored) or an rgb()/rgba() list; else null. */
function concreteHex(text: string): string | null {
  const value = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3,8})$/.exec(value);
  if (hex) {
    const digits = hex[1];
    if (digits.length === 3 || digits.length === 4) return `#${digits[0]}${digits[0]}${digits[1]}${digits[1]}${digits[2]}${digits[2]}`;
    if (digits.length === 6 || digits.length === 8) return `#${digits.slice(0, 6)}`;
    return null;
  }
  const rgb = /^rgba?\(([^)]*)\)$/.exec(value);
  if (rgb) {
    const numbers = rgb[1].match(/-?\d+(?:\.\d+)?/g);
    if (!numbers || numbers.length < 3) return null;
    return `#${numbers.slice(0, 3).map((n) => byte(Number(n))).join('')}`;
  }
  return null;
}

/**
 * A stored colour as "#rrggbb" for a colour input. A var(--name) reference takes the variable's
 * computed value when that is a hex colour or an rgb() list, else the theme's stock value; an
 * empty or unknown colour gives the default orange.
 */
export function colorToHex(color: unknown, readVariable: (name: string) => string = rootVariable): string {
  const text = typeof color === 'string' ? color.trim() : '';
  if (!text) return DEFAULT_HEX;
  const reference = VAR_REFERENCE.exec(text);
  if (reference) {
    const name = reference[1];
    let computed = '';
    try {
      computed = readVariable(name);
    } catch {
      computed = '';
    }
    return concreteHex(computed) ?? THEME_COLORS.get(name) ?? DEFAULT_HEX;
  }
  return concreteHex(text) ?? DEFAULT_HEX;
}
