// Edit ▸ Interface Color: the seven accents, a free colour, and a preview of the result.

import { Modal } from '../dialogs/widgets';
import { t } from '../i18n';
import { DEFAULT_CUSTOM_COLOR, normalizeHex, THEME_PRESETS, type ThemeId, type ThemeValue } from './palette';
import { applyTheme, saveTheme } from './theme';

export interface ThemeDialogProps {
  theme: ThemeValue;
  onChange: (theme: ThemeValue) => void;
  onClose: () => void;
}

export function ThemeDialog({ theme, onChange, onClose }: ThemeDialogProps) {
  const custom = normalizeHex(theme.custom) ?? DEFAULT_CUSTOM_COLOR;

  // Every choice takes effect at once and survives a restart.
  const choose = (id: ThemeId, colour: string) => {
    const next: ThemeValue = { id, custom: normalizeHex(colour) ?? custom };
    applyTheme(next.id, next.custom);
    saveTheme(next.id, next.custom);
    onChange(next);
  };

  return (
    <Modal
      title={t('theme.title')}
      onClose={onClose}
      className="theme-dialog"
      footer={
        <button type="button" className="btn primary" data-testid="theme-done" onClick={onClose}>
          {t('theme.done')}
        </button>
      }
    >
      <p className="muted">{t('theme.intro')}</p>

      <div className="hud-label">{t('theme.presets')}</div>
      <div className="theme-swatches">
        {THEME_PRESETS.map((preset) => (
          <button
            key={preset.id}
            type="button"
            className={theme.id === preset.id ? 'theme-swatch active' : 'theme-swatch'}
            aria-pressed={theme.id === preset.id}
            data-testid={`theme-preset-${preset.id}`}
            onClick={() => choose(preset.id, custom)}
          >
            <span className="theme-chip" style={{ background: preset.base }} />
            <span>{t(preset.labelKey)}</span>
          </button>
        ))}
      </div>

      <div className="hud-label">{t('theme.custom')}</div>
      <div className="inline theme-custom">
        <input
          type="color"
          value={custom}
          data-testid="theme-custom-picker"
          onChange={(event) => choose('custom', event.target.value)}
        />
        <button
          type="button"
          className={theme.id === 'custom' ? 'theme-swatch active' : 'theme-swatch'}
          aria-pressed={theme.id === 'custom'}
          data-testid="theme-custom-swatch"
          onClick={() => choose('custom', custom)}
        >
          <span className="theme-chip" style={{ background: custom }} />
          <span className="mono">{custom.toUpperCase()}</span>
        </button>
      </div>

      <div className="hud-label">{t('theme.preview')}</div>
      <div className="inline theme-preview">
        <button type="button" className="btn primary">
          {t('theme.samplePrimary')}
        </button>
        <button type="button" className="btn">
          {t('theme.sampleDefault')}
        </button>
        <span className="theme-tag">{t('theme.sampleAccent')}</span>
        <span className="theme-brand">ORVALIS</span>
      </div>
    </Modal>
  );
}
