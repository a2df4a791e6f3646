// The Float picker's list: the faders Resolume reported since the picker opened, newest first.
// For its first moments it says it is listening, since Resolume only reports a control once the
// operator moves it.

import { useEffect, useState } from 'react';
import { useT } from '../i18n';
import { useStore } from '../store/useStore';
import { PICKER_CAPTURE_MS, pickerEntries } from './logic';

export function PickerList({ inPort }: { inPort: number }) {
  const t = useT();
  const seen = useStore((state) => state.oscSeen);
  const openedAt = useStore((state) => state.oscPickerOpenedAt);
  const [capturing, setCapturing] = useState(true);
  useEffect(() => {
    setCapturing(true);
    const timer = setTimeout(() => setCapturing(false), PICKER_CAPTURE_MS);
    return () => clearTimeout(timer);
  }, [openedAt]);

  const rows = pickerEntries(seen);
  return (
    <div className="insp-picker" data-testid="osc-picker">
      <div className="insp-row">
        <span className="insp-hint">{t('inspector.pickerHint')}</span>
        <button
          type="button"
          className="btn sm"
          data-testid="picker-recapture"
          title={t('inspector.recaptureTitle')}
          onClick={() => useStore.getState().clearOscSeen()}
        >
          {t('inspector.recapture')}
        </button>
      </div>
      {rows.length === 0 ? (
        <div className="insp-hint" data-testid="picker-empty">
          {capturing ? t('inspector.pickerCapturing') : t('inspector.pickerEmpty', { port: inPort })}
        </div>
      ) : (
        <>
          <div className="insp-label">{t('inspector.touchedControls')}</div>
          {rows.map((row) => (
            <button
              key={row.address}
              type="button"
              className="insp-picker-row"
              data-testid="picker-row"
              data-address={row.address}
              title={t('inspector.assignAddressTitle')}
              onClick={() => useStore.getState().pickOscAddress(row.address)}
            >
              {`${row.address} = ${row.value === null ? '—' : row.value.toFixed(3)}  ${t('inspector.justTouched')}`}
            </button>
          ))}
        </>
      )}
    </div>
  );
}
