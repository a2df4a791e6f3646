// The accent colour model shared by both pages, by the pre-paint script of index.html and
// mini.html, and by the theme dialog. Everything here is pure: the pages apply the result.

export type PresetId = 'red' | 'blue' | 'orange' | 'green' | 'purple' | 'pink' | 'cyan';
export type ThemeId = PresetId | 'custom';

export interface ThemePreset {
  id: PresetId;
  /** Translation key of the label shown in the theme dialog. */
  labelKey: string;
  base: string;
  hi: string;
  lo: string;
  deep: string;
}

/**
 * The seven accents, in the order the dialog shows them. The pre-paint script is built from
 * this list too, so the first paint and the running page never disagree.
 */
export const THEME_PRESETS: readonly ThemePreset[] = [
  { id: 'red', labelKey: 'theme.presetRed', base: '#ff2e2e', hi: '#ff6a5e', lo: '#e01818', deep: '#a30f0f' },
  { id: 'blue', labelKey: 'theme.presetBlue', base: '#4d8bff', hi: '#7eb0ff', lo: '#2f6fe0', deep: '#1a4fb8' },
  { id: 'orange', labelKey: 'theme.presetAmber', base: '#ff7a1a', hi: '#ffa94d', lo: '#e85d0c', deep: '#b8470a' },
  { id: 'green', labelKey: 'theme.presetGreen', base: '#27e36a', hi: '#74ff9f', lo: '#11b84c', deep: '#0a7d33' },
  { id: 'purple', labelKey: 'theme.presetViolet', base: '#9b5cff', hi: '#c39bff', lo: '#7a32e0', deep: '#561ba3' },
  { id: 'pink', labelKey: 'theme.presetMagenta', base: '#ff4d9d', hi: '#ff8cbf', lo: '#e01874', deep: '#a30f51' },
  { id: 'cyan', labelKey: 'theme.presetCyan', base: '#2ad4ff', hi: '#7ee6ff', lo: '#11a8e0', deep: '#0a73a3' },
];

/** Local storage key of the theme value {id, custom}, shared by both windows. */
export const THEME_STORAGE_KEY = 'orvl.theme';

export const DEFAULT_THEME_ID: PresetId = 'blue';
export const DEFAULT_CUSTOM_COLOR = '#ff2e2e';

/** How far each custom shade moves the base towards white (positive) or black (negative). */
export const CUSTOM_SHADES = { hi: 0.35, lo: -0.18, deep: -0.4 } as const;

export interface ThemeValue {
  id: ThemeId;
  custom: string;
}

export interface ThemeColors {
  base: string;
  hi: string;
  lo: string;
  deep: string;
  swatch: string;
}

const SIX_DIGITS = /^#[0-9a-f]{6}$/i;
const THREE_DIGITS = /^#[0-9a-f]{3}$/i;

export function isThemeId(id: unknown): id is ThemeId {
  return id === 'custom' || THEME_PRESETS.some((p) => p.id === id);
}

export function presetOf(id: unknown): ThemePreset {
  return THEME_PRESETS.find((p) => p.id === id) ?? THEME_PRESETS.find((p) => p.id === DEFAULT_THEME_ID)!;
}

/** "#rgb" or "#rrggbb" as lower-case "#rrggbb"; null for anything else. */
export function normalizeHex(color: unknown): string | null {
  if (typeof color !== 'string') return null;
  const text = color.trim();
  if (SIX_DIGITS.test(text)) return text.toLowerCase();
  if (THREE_DIGITS.test(text)) {
    const [r, g, b] = text.slice(1).toLowerCase();
    return `#${r}${r}${g}${g}${b}${b}`;
  }
  return null;
}

/** The three 8-bit channels of a "#rrggbb" colour. */
export function hexChannels(hex: string): [number, number, number] {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)) as [number, number, number];
}

const twoDigits = (v: number) => v.toString(16).padStart(2, '0');

/**
 * Moves every channel of `color` towards 255 (positive `amount`) or 0 (negative) by |amount|
 * of the way. A colour that is not "#rgb" or "#rrggbb" comes back unchanged.
 */
export function shade(color: string, amount: number): string {
  const hex = normalizeHex(color);
  if (!hex) return color;
  const target = amount >= 0 ? 255 : 0;
  const share = Math.abs(amount);
  const moved = hexChannels(hex).map((v) => Math.min(255, Math.max(0, Math.round((target - v) * share + v))));
  return `#${moved.map(twoDigits).join('')}`;
}

/** The accent colours of a theme; an unknown id or a custom theme without a usable colour is blue. */
export function themeColors(id: unknown, custom: unknown): ThemeColors {
  const base = id === 'custom' ? normalizeHex(custom) : null;
  if (base) {
    return {
      base,
      hi: shade(base, CUSTOM_SHADES.hi),
      lo: shade(base, CUSTOM_SHADES.lo),
      deep: shade(base, CUSTOM_SHADES.deep),
      swatch: base,
    };
  }
  const preset = presetOf(id);
  return { base: preset.base, hi: preset.hi, lo: preset.lo, deep: preset.deep, swatch: preset.base };
}

/**
 * The six root properties of an accent. Channel lists carry no blanks: the remote page and the
 * mini window read `--accent-rgb` back as text and compare it between publications.
 */
export function accentProperties(colors: Pick<ThemeColors, 'base' | 'hi' | 'lo' | 'deep'>): Record<string, string> {
  const rgb = hexChannels(colors.base).join(',');
  return {
    '--orange': colors.base,
    '--orange-hi': colors.hi,
    '--orange-lo': colors.lo,
    '--orange-deep': colors.deep,
    '--orange-glow': `rgba(${rgb},0.55)`,
    '--accent-rgb': rgb,
  };
}

/**
 * What the pre-paint step sets for the stored text of "orvl.theme" (null when it is absent):
 * the six properties, or null to leave the style sheet's own (blue) defaults. Only a full
 * "#rrggbb" custom colour is taken before the first paint; anything else there counts as no
 * colour, which gives blue.
 */
export function prePaintAccent(stored: string | null): Record<string, string> | null {
  let value: unknown;
  try {
    value = stored === null ? { id: DEFAULT_THEME_ID } : JSON.parse(stored);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const { id, custom } = value as { id?: unknown; custom?: unknown };
  if (id === 'custom' && typeof custom === 'string' && SIX_DIGITS.test(custom)) {
    return accentProperties(themeColors('custom', custom));
  }
  return accentProperties(themeColors(id, null));
}
