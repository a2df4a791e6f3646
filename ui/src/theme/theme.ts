// The accent as a page-wide setting: read from and written to local storage, applied to the
// document root. Both windows share the storage, so the mini window picks up the same value.

import {
  accentProperties,
  DEFAULT_CUSTOM_COLOR,
  DEFAULT_THEME_ID,
  isThemeId,
  normalizeHex,
  THEME_STORAGE_KEY,
  themeColors,
  type ThemeValue,
} from './palette';

/** The part of the Storage interface the theme uses. */
export type ThemeStorage = Pick<Storage, 'getItem' | 'setItem'>;

const SIX_DIGITS = /^#[0-9a-f]{6}$/i;

function pageStorage(): ThemeStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/**
 * The theme as a value the application can use: a known id (else blue) and a usable custom
 * colour (else the default one). A custom theme without a usable colour is blue. Only a full
 * "#rrggbb" counts as stored colour, as in the pre-paint step, so that the first paint and the
 * running page agree on every stored text.
 */
export function themeFromStored(text: string | null): ThemeValue {
  const fallback: ThemeValue = { id: DEFAULT_THEME_ID, custom: DEFAULT_CUSTOM_COLOR };
  if (text === null) return fallback;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return fallback;
  const { id, custom } = value as { id?: unknown; custom?: unknown };
  const colour = typeof custom === 'string' && SIX_DIGITS.test(custom) ? normalizeHex(custom) : null;
  if (!isThemeId(id) || (id === 'custom' && !colour)) {
    return { id: DEFAULT_THEME_ID, custom: colour ?? DEFAULT_CUSTOM_COLOR };
  }
  return { id, custom: colour ?? DEFAULT_CUSTOM_COLOR };
}

/** The stored theme; defaults when storage is missing, unreadable or holds no usable value. */
export function loadTheme(storage: ThemeStorage | null = pageStorage()): ThemeValue {
  let text: string | null = null;
  try {
    text = storage ? storage.getItem(THEME_STORAGE_KEY) : null;
  } catch {
    text = null;
  }
  return themeFromStored(text);
}

/** Stores the theme; a storage that refuses (full, disabled) is ignored. */
export function saveTheme(id: ThemeValue['id'], custom: string, storage: ThemeStorage | null = pageStorage()): void {
  try {
    storage?.setItem(THEME_STORAGE_KEY, JSON.stringify({ id, custom }));
  } catch {
    // The accent still applies to this page's life.
  }
}

/** Sets the six accent properties on the document root (or on the element given). */
export function applyTheme(
  id: unknown,
  custom: unknown,
  root: { style: Pick<CSSStyleDeclaration, 'setProperty'> } | null = typeof document === 'undefined'
    ? null
    : document.documentElement,
): void {
  if (!root) return;
  const properties = accentProperties(themeColors(id, custom));
  for (const [name, value] of Object.entries(properties)) root.style.setProperty(name, value);
}
