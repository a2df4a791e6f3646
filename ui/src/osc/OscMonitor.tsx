// The OSC monitor: the interface's OSC log, newest first. Pause freezes the list shown at that
// moment while the log itself goes on filling; Resume shows the live log again.

import { useState } from 'react';
import { Panel } from '../dialogs/widgets';
import { useT } from '../i18n';
import type { OscLogEntry } from '../model/types';
import { useStore } from '../store/useStore';

const pad = (value: number, width: number) => String(value).padStart(width, '0');

/** "HH:MM:SS.mmm" in local time, 24-hour. */
export function formatLogTime(at: number): string {
  const date = new Date(at);
  const clock = date.toLocaleTimeString('en-GB', { hour12: false, hour: '2-digit', minute: '2-digit', second: '2-digit' });
  return `${clock}.${pad(date.getMilliseconds(), 3)}`;
}

export function OscMonitor() {
  const t = useT();
  const log = useStore((s) => s.oscLog);
  const [frozen, setFrozen] = useState<OscLogEntry[] | null>(null);
  const shown = frozen ?? log;

  const clear = () => {
    useStore.setState({ oscLog: [] });
    if (frozen) setFrozen([]);
  };

  return (
    <Panel
      title={t('monitor.oscMonitor')}
      icon="monitor"
      flush
      onHide={() => useStore.getState().toggleOscMonitor()}
      tools={
        <>
          <button
            type="button"
            className={frozen ? 'btn sm active' : 'btn sm'}
            data-testid="osc-monitor-pause"
            onClick={() => setFrozen(frozen ? null : useStore.getState().oscLog)}
          >
            {frozen ? t('monitor.resume') : t('monitor.pause')}
          </button>
          <button type="button" className="btn sm" data-testid="osc-monitor-clear" onClick={clear}>
            {t('monitor.clear')}
          </button>
        </>
      }
    >
      <div className="osc-monitor" data-testid="osc-monitor" data-paused={frozen ? '1' : '0'}>
        {shown.length === 0 ? (
          <div className="osc-monitor-empty muted">{t('monitor.noTraffic')}</div>
        ) : (
          shown.map((entry) => (
            <div key={entry.id} className="osc-monitor-line mono" data-testid="osc-monitor-line">
              <span className="osc-monitor-dir">{entry.dir}</span>
              <span className="osc-monitor-time">{formatLogTime(entry.t)}</span>
              <span className="osc-monitor-msg">{entry.msg}</span>
            </div>
          ))
        )}
      </div>
    </Panel>
  );
}
