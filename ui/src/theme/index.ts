// The accent colour of both windows: model, storage, application and the dialog that picks it.

export {
  accentProperties,
  CUSTOM_SHADES,
  DEFAULT_CUSTOM_COLOR,
  DEFAULT_THEME_ID,
  hexChannels,
  isThemeId,
  normalizeHex,
  prePaintAccent,
  presetOf,
  shade,
  THEME_PRESETS,
  THEME_STORAGE_KEY,
  themeColors,
  type PresetId,
  type ThemeColors,
  type ThemeId,
  type ThemePreset,
  type ThemeValue,
} from './palette';
export { applyTheme, loadTheme, saveTheme, themeFromStored, type ThemeStorage } from './theme';
export { accentPrePaintScript } from './prePaintScript';
export { startPageBackground } from './pageBackground';
export { ThemeDialog, type ThemeDialogProps } from './ThemeDialog';
