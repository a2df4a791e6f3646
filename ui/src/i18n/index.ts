import { en } from './en';

/** The text of `key`; a key missing from the table gives the key itself. */
export function t(key: string): string {
  return Object.prototype.hasOwnProperty.call(en, key) ? en[key] : key;
}

const NATIVE_PREFIX = 'native.';

/**
 * The texts the back end shows itself: every key of the English table that begins "native.",
 * each with its text as `lookup` gives it (the current language's).
 */
export function nativeStrings(
  lookup: (key: string) => string = t,
  table: Record<string, string> = en,
): Record<string, string> {
  const strings: Record<string, string> = {};
  for (const key of Object.keys(table)) {
    if (key.startsWith(NATIVE_PREFIX)) strings[key] = lookup(key);
  }
  return strings;
}
