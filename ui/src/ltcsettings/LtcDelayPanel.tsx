// The delay compensation of the LTC settings: how late the LTC arrives and how late the picture
// shows, their total, and the automatic measurement of the first against the song that plays.

import { useEffect, useRef, useState } from 'react';
import { bridge, errorText } from '../bridge';
import { HelpTip } from '../dialogs/widgets';
import { RichText, useT } from '../i18n';
import type { LtcSettings } from '../model/types';
import { useStore } from '../store/useStore';
import {
  channelChoices,
  channelText,
  clampDelay,
  DEFAULT_MEASURE_SECONDS,
  initialMeasureChannel,
  MEASURE_SECONDS,
  measureErrorText,
  measureRequest,
  measureResult,
  stepDelay,
  totalBadgeText,
  type DelayStep,
  type DeviceEntry,
  type MeasureResult,
} from './logic';

export interface LtcDelayPanelProps {
  draft: LtcSettings;
  set: (patch: Partial<LtcSettings>) => void;
  inputs: DeviceEntry[];
}

const STEPS: readonly [DelayStep, string][] = [
  ['-1f', '−1f'],
  ['+1f', '+1f'],
  ['-10', '−10'],
  ['+10', '+10'],
];

interface DelayRowProps {
  id: 'delayMs' | 'videoMs';
  label: string;
  hint: string;
  value: number;
  fps: number;
  onChange: (value: number) => void;
}

function DelayRow({ id, label, hint, value, fps, onChange }: DelayRowProps) {
  const t = useT();
  return (
    <div className="ltc-delay-row" data-testid={`ltc-delay-${id}`}>
      <span className="ltc-delay-label" title={hint}>
        {label}
      </span>
      <input
        type="number"
        min={-5000}
        max={5000}
        step={1}
        value={value}
        data-testid={`ltc-delay-${id}-input`}
        onChange={(event) => onChange(clampDelay(Number(event.target.value) || 0))}
      />
      <span className="muted">ms</span>
      {STEPS.map(([step, text]) => (
        <button
          key={step}
          type="button"
          className="btn sm"
          data-testid={`ltc-delay-${id}-${step}`}
          title={step.endsWith('f') ? t('ltcDelay.oneFrame') : undefined}
          onClick={() => onChange(stepDelay(value, step, fps))}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

export function LtcDelayPanel({ draft, set, inputs }: LtcDelayPanelProps) {
  const t = useT();
  const fps = useStore((s) => s.fps);
  const ready = useStore((s) => s.ltc.reading && s.ltc.locked);
  const [input, setInput] = useState('');
  const [channel, setChannel] = useState(() => initialMeasureChannel(draft.channel));
  const [secs, setSecs] = useState<number>(DEFAULT_MEASURE_SECONDS);
  const [measuring, setMeasuring] = useState(false);
  const [left, setLeft] = useState(0);
  const [result, setResult] = useState<MeasureResult | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!measuring) return undefined;
    const timer = setInterval(() => setLeft((s) => Math.max(0, s - 1)), 1000);
    return () => clearInterval(timer);
  }, [measuring]);

  const measuredInput = inputs.find((d) => d.label === (input || draft.audioInput));
  const choices = channelChoices(measuredInput?.channels || 2);
  const connected = inputs.filter((d) => !d.missing);

  const measure = async (): Promise<void> => {
    const plan = measureRequest(useStore.getState(), draft.audioInput, { input, channel, secs });
    if ('errorKey' in plan) {
      setResult({ text: t(plan.errorKey), sure: false, advanceMs: null });
      return;
    }
    setResult(null);
    setMeasuring(true);
    setLeft(plan.req.secs);
    try {
      const reply = await bridge.ltcMeasure(plan.req);
      if (alive.current) setResult(measureResult(reply, t));
    } catch (error) {
      if (alive.current) setResult({ text: measureErrorText(errorText(error), t), sure: false, advanceMs: null });
    } finally {
      if (alive.current) setMeasuring(false);
    }
  };

  return (
    <div className="ltc-delay" data-testid="ltc-delay">
      <div className="inline">
        <span className="hud-label">{t('ltcDelay.title')}</span>
        <HelpTip text={t('ltcDelay.help')} testid="ltc-delay-help">
          <RichText text={t('ltcDelay.help')} />
        </HelpTip>
        <span className="spacer" />
        <span className="statuschip ltc-delay-total" data-testid="ltc-delay-total">
          {totalBadgeText(draft.delayMs, draft.videoMs, fps, t)}
        </span>
      </div>
      <DelayRow
        id="delayMs"
        label={t('ltcDelay.ltcLate')}
        hint={t('ltcDelay.ltcLateHint')}
        value={draft.delayMs}
        fps={fps}
        onChange={(delayMs) => set({ delayMs })}
      />
      <DelayRow
        id="videoMs"
        label={t('ltcDelay.video')}
        hint={t('ltcDelay.videoHint')}
        value={draft.videoMs}
        fps={fps}
        onChange={(videoMs) => set({ videoMs })}
      />
      <div className="ltc-measure" data-testid="ltc-measure">
        <div className="hud-label">{t('ltcDelay.measureTitle')}</div>
        <div className="inline">
          <select value={input} data-testid="ltc-measure-input" onChange={(event) => setInput(event.target.value)}>
            <option value="">{t('ltcDelay.sameInput')}</option>
            {connected.map((d) => (
              <option key={`${d.label}\n${d.deviceId}`} value={d.label}>
                {d.label}
              </option>
            ))}
          </select>
          <select value={channel} data-testid="ltc-measure-channel" onChange={(event) => setChannel(event.target.value)}>
            {(choices.includes(channel) ? choices : [channel, ...choices]).map((c) => (
              <option key={c} value={c}>
                {channelText(c, t, (n) => `${t('ltcDelay.ch')} ${n}`)}
              </option>
            ))}
          </select>
          <select value={secs} data-testid="ltc-measure-secs" onChange={(event) => setSecs(Number(event.target.value))}>
            {MEASURE_SECONDS.map((s) => (
              <option key={s} value={s}>
                {s} s
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn sm primary"
            data-testid="ltc-measure-run"
            disabled={measuring || !ready}
            title={!ready ? t('ltcDelay.needLtc') : undefined}
            onClick={() => void measure()}
          >
            {measuring ? t('ltcDelay.listening', { s: left }) : t('ltcDelay.measure')}
          </button>
        </div>
        {result && (
          <div className={`ltc-measure-result ${result.sure ? 'sure' : 'unsure'}`} data-testid="ltc-measure-result">
            <span>{result.text}</span>
            {result.advanceMs !== null && (
              <button
                type="button"
                className="btn sm"
                data-testid="ltc-measure-apply"
                onClick={() => set({ delayMs: clampDelay(result.advanceMs) })}
              >
                {t('ltcDelay.apply')}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
