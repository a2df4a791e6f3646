// The bottom dock: the LTC waveform panel in a fixed cell and the OSC monitor beside it, each
// while it is switched on.

import { useT } from '../i18n';
import { useStore } from '../store/useStore';
import { LtcWaveformPanel } from './LtcWaveformPanel';
import { OscMonitor } from './OscMonitor';
import './osc.css';

export const WAVEFORM_CELL_PX = 300;

export function BottomDock() {
  const t = useT();
  const waveform = useStore((s) => s.panels.waveform);
  const monitor = useStore((s) => s.showOscMonitor);
  return (
    <div className="bottom-dock" data-testid="bottom-dock">
      {waveform && (
        <div className="dock-cell fixed" style={{ width: WAVEFORM_CELL_PX }}>
          <LtcWaveformPanel />
        </div>
      )}
      {monitor && (
        <div className="dock-cell flex">
          <OscMonitor />
        </div>
      )}
      {!waveform && !monitor && <div className="dock-empty muted">{t('panel.allMonitorsHidden')}</div>}
    </div>
  );
}
