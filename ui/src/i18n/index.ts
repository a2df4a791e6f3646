// Translations: every interface text is looked up by a key (namespace, a point and a name) in
// the table of the current language, then in English, then the key itself stands in. Serves
// the main and the mini window alike.
import { useCallback } from 'react';
import { create } from 'zustand';
import { fillPlaceholders, type PluralCategory, type TextParams } from './format';
import { isLangCode, startLanguage, type LangCode } from './languages';
import { ENGLISH, TEXTS } from './tables';

export { LANGUAGES, isLangCode, startLanguage } from './languages';
export type { LangCode, LangSources } from './languages';
export type { TextParams } from './format';
export type { Namespace, TextKey, LanguageTables } from './types';
export { RichText } from './RichText';
export type { RichTextProps } from './RichText';

const LANG_KEY = 'orvl.lang';

/** The browser's own sources of the starting language. */
const browserSources = {
  stored: () => localStorage.getItem(LANG_KEY),
  preferred: (): readonly string[] => {
    if (navigator.languages && navigator.languages.length > 0) return navigator.languages;
    return navigator.language ? [navigator.language] : ['en'];
  },
};

function setDocumentLang(code: LangCode): void {
  try {
    document.documentElement.lang = code;
  } catch {
    // No document (a worker or a test): nothing to mark.
  }
}

/** The current language; components that use `useT` re-render when it changes. */
export const useLangStore = create<{ lang: LangCode }>(() => ({ lang: startLanguage(browserSources) }));
setDocumentLang(useLangStore.getState().lang);

const listeners = new Set<(code: LangCode) => void>();
const missing = new Set<string>();

export function getLang(): LangCode {
  return useLangStore.getState().lang;
}

/** Switches to a known language other than the current one, remembers it and tells listeners. */
export function setLang(code: string): void {
  if (!isLangCode(code) || code === getLang()) return;
  try {
    localStorage.setItem(LANG_KEY, code);
  } catch {
    // Not remembered; the switch still happens.
  }
  useLangStore.setState({ lang: code });
  setDocumentLang(code);
  for (const listener of [...listeners]) {
    try {
      listener(code);
    } catch (error) {
      console.error('language listener:', error);
    }
  }
}

/** Calls `listener` after every language change; returns the function that removes it. */
export function onLangChange(listener: (code: LangCode) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const pluralRules = new Map<string, PluralCategory>();

/** The plural category of a whole count in `lang`, by the platform's CLDR rules. */
function pluralCategory(lang: string): PluralCategory {
  let category = pluralRules.get(lang);
  if (!category) {
    const rules = new Intl.PluralRules(lang);
    category = (count) => rules.select(count);
    pluralRules.set(lang, category);
  }
  return category;
}

/**
 * The text of `key` in `lang`: an empty or missing entry falls back to English, a key missing
 * there too to the key itself (and is remembered in `missingKeys`). With parameters, each
 * {placeholder} that has a value is filled in, and each plural block takes the form its count
 * needs in the language the text is written in.
 */
export function translate(lang: string, key: string, params?: TextParams): string {
  const own = TEXTS.get(lang as LangCode)?.get(key);
  let text = own || ENGLISH.get(key);
  if (!text) {
    missing.add(key);
    text = key;
  }
  return params ? fillPlaceholders(text, params, pluralCategory(own ? lang : 'en')) : text;
}

/** `translate` in the current language. */
export function t(key: string, params?: TextParams): string {
  return translate(getLang(), key, params);
}

export type Translate = (key: string, params?: TextParams) => string;

/** A translate function bound to the current language; the component re-renders on a change. */
export function useT(): Translate {
  const lang = useLangStore((state) => state.lang);
  return useCallback((key, params) => translate(lang, key, params), [lang]);
}

/**
 * A stored name that is empty or still one language's default text of `key` (a show still
 * called "Untitled") follows the interface language; any other name is the user's own.
 */
export function displayName(value: string | null | undefined, key: string): string {
  if (!value) return t(key);
  for (const texts of TEXTS.values()) {
    if (texts.get(key) === value) return t(key);
  }
  return value;
}

/** The keys asked for that no table holds. */
export function missingKeys(): string[] {
  return [...missing];
}

/** The keys of one language's table; nothing for a code that is not one of the languages. */
export function keysOf(code: string): string[] {
  return isLangCode(code) ? [...(TEXTS.get(code)?.keys() ?? [])] : [];
}

const NATIVE_PREFIX = 'native.';

/**
 * The texts the back end shows itself (native dialogs, the firewall help page): every English
 * key that begins "native.", each with its text as `lookup` gives it, by default in the current
 * language. Handed over with set_ui_strings at start and after every language change.
 */
export function nativeStrings(lookup: (key: string) => string = t): Record<string, string> {
  const strings: Record<string, string> = {};
  for (const key of ENGLISH.keys()) {
    if (key.startsWith(NATIVE_PREFIX)) strings[key] = lookup(key);
  }
  return strings;
}

