import type { CSSProperties } from 'react';
import { DialogHost } from '../dialogs/DialogHost';
import { RichText, t } from '../i18n';

export interface CrashScreenProps {
  error: unknown;
  savedTo: string | null;
  saveErr: string | null;
  onRestore(): void;
  onSaveAs(): void;
  onQuit(): void;
}

const screen: CSSProperties = {
  position: 'fixed',
  inset: 0,
  zIndex: 2147483000,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: '#0d0f14',
  color: '#e8ecf4',
  fontFamily: 'var(--font-app, Montserrat, system-ui, sans-serif)',
};

const box: CSSProperties = {
  maxWidth: 560,
  padding: 24,
  border: '1px solid #2a2f3a',
  background: '#14171d',
  borderRadius: 12,
};

const button = (background: string, extra: CSSProperties = {}): CSSProperties => ({
  background,
  color: '#fff',
  border: 'none',
  borderRadius: 8,
  padding: '8px 14px',
  font: 'inherit',
  fontWeight: 600,
  cursor: 'pointer',
  ...extra,
});

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Shown instead of the interface after a render fault; the project is still in the store. */
export function CrashScreen({ error, savedTo, saveErr, onRestore, onSaveAs, onQuit }: CrashScreenProps) {
  return (
    <div style={screen} data-testid="crash-screen" role="alert">
      <div style={box}>
        <h2 style={{ margin: '0 0 8px', fontSize: 18 }}>{t('errors.uiCrashedTitle')}</h2>
        <p style={{ margin: '0 0 12px', fontSize: 12, opacity: 0.6 }} data-testid="crash-error">
          {messageOf(error)}
        </p>
        <RichText as="p" text={t('errors.uiCrashedBody')} style={{ margin: '0 0 16px', lineHeight: 1.5 }} />
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <button type="button" style={button('#4d8bff')} onClick={onRestore} data-testid="crash-restore">
            {t('errors.restore')}
          </button>
          <button type="button" style={button('#27e36a', { color: '#06210f' })} onClick={onSaveAs} data-testid="crash-save-as">
            {t('errors.saveAs')}
          </button>
          <button
            type="button"
            style={button('transparent', { color: '#ff7b7b', border: '1px solid #ff4d4d' })}
            onClick={onQuit}
            data-testid="crash-quit"
          >
            {t('errors.quitApp')}
          </button>
        </div>
        {savedTo !== null && (
          <p style={{ margin: '12px 0 0', color: '#27e36a' }} data-testid="crash-saved">
            {t('errors.savedTo', { path: savedTo })}
          </p>
        )}
        {saveErr !== null && (
          <p style={{ margin: '12px 0 0', color: '#ff7b7b' }} data-testid="crash-save-failed">
            {t('errors.saveFailed', { error: saveErr })}
          </p>
        )}
      </div>
      <DialogHost />
    </div>
  );
}
