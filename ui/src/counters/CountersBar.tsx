// The strip of large counters above the timeline: where the show is, the LTC input, the next
// cue, the time left in the folder, the nudge buttons and the counters' size. It only reads the
// store; its buttons call the transport's nudge and the store's counter size.

import type { CSSProperties, ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useT } from '../i18n';
import { inputAwayNote, inputAwayText } from '../ltc/inputAway';
import { useStore } from '../store/useStore';
import {
  counterScalePercent,
  countersFrame,
  LTC_ERROR_CHARS,
  LTC_STATE_COLORS,
  type LtcInputState,
  sharedReadout,
  steppedCounterScale,
  timecodeParts,
} from './counters';
import './counters.css';

/** What the bar needs of the transport. */
export interface CounterTransport {
  /** Seek by whole seconds (negative: back) from the current position. */
  nudge(seconds: number): unknown;
}

export interface CountersBarProps {
  transport: CounterTransport;
}

interface TimecodeProps {
  value: string;
  fontSize: number;
  testid: string;
  color?: string;
}

/** A framed timecode; the separator before the frames is drawn on its own. */
function Timecode({ value, fontSize, testid, color }: TimecodeProps) {
  const { head, sep, frames } = timecodeParts(value);
  const style: CSSProperties = color ? { fontSize, color } : { fontSize };
  return (
    <span className="counter-time live-text" style={style} data-testid={testid}>
      {head}
      <span className="counter-sep">{sep}</span>
      {frames}
    </span>
  );
}

type TickingMember = 'current' | 'next' | 'remaining';

/**
 * One of the timecodes that change on every tick of the clock: it selects its own text, so a
 * tick renders these and nothing else of the bar.
 */
function TickingTimecode({ member, ...props }: Omit<TimecodeProps, 'value'> & { member: TickingMember }) {
  const value = useStore((state) => sharedReadout(state)[member]);
  return <Timecode value={value} {...props} />;
}

/** The next cue's name, or the note that none follows. */
function NextCueName({ fontSize }: { fontSize: number }) {
  const t = useT();
  const name = useStore((state) => sharedReadout(state).nextName);
  return (
    <span className="counter-next-name live-text" style={{ fontSize }} data-testid="counter-next-name">
      {name ?? t('counters.noUpcomingCue')}
    </span>
  );
}

/** A labelled counter: its caption over what it shows. */
function CounterBox({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <div className="counter-box">
      <div className="counter-caption">{caption}</div>
      <div className="counter-row">{children}</div>
    </div>
  );
}

const LTC_STATE_TEXTS: Record<LtcInputState, string> = {
  locked: 'counters.ltcLocked',
  waiting: 'counters.ltcWaiting',
  off: 'counters.ltcOff',
};

const NUDGES_BEFORE = [-5, -1] as const;
const NUDGES_AFTER = [1, 5] as const;

function nudgeLabel(seconds: number): string {
  return seconds > 0 ? `+${seconds}` : `−${-seconds}`;
}

export function CountersBar({ transport }: CountersBarProps) {
  const t = useT();
  // A tick of the clock changes none of this: the bar renders again only for the LTC input,
  // the rate or its size; the ticking timecodes select their own text.
  const readout = useStore(useShallow(countersFrame));
  const scale = useStore((state) => state.counterScale);
  const setCounterScale = useStore((state) => state.setCounterScale);

  const nudgeButton = (seconds: number) => (
    <button
      key={seconds}
      type="button"
      className="btn sm counter-nudge"
      title={t('counters.nudgeSeconds', { n: seconds > 0 ? `+${seconds}` : String(seconds) })}
      data-testid={`counter-nudge-${seconds}`}
      onClick={() => transport.nudge(seconds)}
    >
      {nudgeLabel(seconds)}
    </button>
  );

  const ltcColor = LTC_STATE_COLORS[readout.ltcState];
  const compensation = readout.compensationMs;

  return (
    <div className="counters-bar" data-testid="counters-bar">
      <CounterBox caption={t('counters.current')}>
        <TickingTimecode member="current" fontSize={22 * scale} color="var(--orange)" testid="counter-current" />
      </CounterBox>

      <CounterBox caption={t('counters.ltcInput')}>
        <span
          className={`counter-ltc-badge ltc-${readout.ltcState}`}
          style={{ color: ltcColor, borderColor: ltcColor, fontSize: 15 * scale }}
          data-testid="counter-ltc"
          data-state={readout.ltcState}
        >
          <span className="counter-ltc-dot" style={{ background: ltcColor }} />
          {t(LTC_STATE_TEXTS[readout.ltcState])}
        </span>
        {compensation !== 0 && (
          <span className="counter-note" title={t('ltcDelay.title')} data-testid="counter-ltc-delay">
            {'⏱ '}
            {compensation > 0
              ? t('ltcDelay.badge', { ms: compensation })
              : t('ltcDelay.badgeLate', { ms: -compensation })}
          </span>
        )}
        {readout.mismatchFps !== null && (
          <span className="counter-note warn" title={t('counters.fpsMismatchTitle')} data-testid="counter-fps-mismatch">
            {t('counters.fpsMismatch', { measured: readout.mismatchFps.toFixed(2), fps: readout.fps })}
          </span>
        )}
        {readout.ltcAway !== null && (
          <span
            className="counter-note warn"
            title={`${inputAwayText({ requested: readout.ltcAway, device: readout.ltcAwayDevice, ownOutput: readout.ltcAwayOwnOutput })}\n${t('counters.ltcInputAwayTitle')}`}
            data-testid="counter-ltc-away"
          >
            {inputAwayNote({ requested: readout.ltcAway, device: readout.ltcAwayDevice, ownOutput: readout.ltcAwayOwnOutput })}
          </span>
        )}
        {readout.ltcError !== null && (
          <span className="counter-note warn" title={readout.ltcError} data-testid="counter-ltc-error">
            {'⚠ '}
            {readout.ltcError.slice(0, LTC_ERROR_CHARS)}
          </span>
        )}
      </CounterBox>

      <CounterBox caption={t('counters.nextCue')}>
        <TickingTimecode member="next" fontSize={18 * scale} testid="counter-next" />
        <NextCueName fontSize={15 * scale} />
      </CounterBox>

      <CounterBox caption={t('counters.remaining')}>
        {NUDGES_BEFORE.map(nudgeButton)}
        <TickingTimecode member="remaining" fontSize={18 * scale} testid="counter-remaining" />
        {NUDGES_AFTER.map(nudgeButton)}
      </CounterBox>

      <div
        className="counter-size"
        role="group"
        aria-label={t('counters.counterSize')}
        title={t('counters.counterSize')}
        data-testid="counter-size"
      >
        <button
          type="button"
          className="btn sm"
          data-testid="counter-size-down"
          onClick={() => setCounterScale(steppedCounterScale(scale, -1))}
        >
          −
        </button>
        <span className="counter-size-value" data-testid="counter-size-value">
          {counterScalePercent(scale)}
        </span>
        <button
          type="button"
          className="btn sm"
          data-testid="counter-size-up"
          onClick={() => setCounterScale(steppedCounterScale(scale, 1))}
        >
          +
        </button>
      </div>
    </div>
  );
}

// Named for the page's render counter (orvl.rdt), which a test reads: the build shortens names.
CountersBar.displayName = 'CountersBar';
CounterBox.displayName = 'CounterBox';
Timecode.displayName = 'Timecode';
