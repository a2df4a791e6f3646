// The LTC waveform panel of the bottom dock: the reader's lamp, the large input scope and a
// footer with the frame rate, channel and input being read.

import { Panel } from '../dialogs/widgets';
import { useT } from '../i18n';
import { channelNumber } from '../store/ltcDrive';
import { LtcScopeBig } from '../scope';
import { useStore } from '../store/useStore';

/** How much of the input's name the footer shows. */
const INPUT_NAME_CHARS = 22;

export function LtcWaveformPanel() {
  const t = useT();
  const ltc = useStore((s) => s.ltc);
  const running = useStore((s) => s.running);
  // An empty name is the system's default input: nothing to name then.
  const inputName = String(ltc.audioInput ?? '').slice(0, INPUT_NAME_CHARS);
  const lamp = ltc.locked
    ? { className: 'led ltc-lamp locked', text: t('monitor.ledLocked') }
    : running
      ? { className: 'led cyan ltc-lamp', text: t('monitor.ledRun') }
      : { className: 'led ltc-lamp idle', text: t('monitor.ledIdle') };

  return (
    <Panel
      title={t('monitor.ltcWaveform')}
      icon="pulse"
      flush
      onHide={() => useStore.getState().togglePanel('waveform')}
      tools={
        <span className={lamp.className} data-testid="ltc-lamp">
          {lamp.text}
        </span>
      }
    >
      <div className="ltc-wave" data-testid="ltc-waveform">
        <div className="ltc-wave-scope">
          <LtcScopeBig />
        </div>
        <div className="ltc-wave-foot tiny muted" data-testid="ltc-wave-foot">
          {t('monitor.fpsChannel', { fps: ltc.frames, channel: channelNumber(ltc.channel) })}
          {' · '}
          {ltc.reading ? t('monitor.reading') : '—'}
          {inputName !== '' && ` · ${inputName}`}
        </div>
      </div>
    </Panel>
  );
}
