// The REC bar: the chips of MIDI recording in the timeline's REC head row. What each chip shows
// is worked out by `recBarChips` from plain store values, so the bar's cases are checked
// without a page; the component only draws the chips and hands presses to its actions.

import { memo, type PointerEvent as ReactPointerEvent } from 'react';
import { t as translate, useT, type Translate } from '../i18n';
import type { MidiRec, MidiRecInfo, MidiRecPrefs, PadMode } from '../model/types';
import './rec.css';

/** What the bar reads. Preferences may be missing in an older store: they read as their default. */
export interface RecBarInput {
  rec: Partial<MidiRec>;
  info: MidiRecInfo;
  /** This machine follows a main machine as backup. */
  follower: boolean;
  leaderName: string;
  bpmLinked: boolean;
  padLinked: boolean;
}

export type RecBarPress = 'arm' | 'pad' | 'midi' | 'osc' | 'fire' | 'follow' | 'replace' | 'clean' | 'addLane';

export interface RecBarChip {
  id: string;
  text: string;
  title: string;
  on?: boolean;
  warn?: boolean;
  disabled?: boolean;
  press?: RecBarPress;
}

const PAD_NEXT: Record<PadMode, PadMode> = { auto: 'trigger', trigger: 'hold', hold: 'auto' };

function padText(pad: PadMode | undefined, t: Translate): string {
  if (pad === 'trigger') return 'Trigger';
  if (pad === 'hold') return 'Piano';
  return t('midirec.padAuto');
}

function midiChip(input: RecBarInput, t: Translate): RecBarChip {
  const { rec, info } = input;
  const midi = rec.midi !== false;
  const open = info.open;
  const busy = rec.armed && midi ? info.ports.filter((port) => !open.includes(port)) : [];
  let text = 'MIDI';
  if (rec.armed && midi) text += busy.length > 0 ? ` (${open.length}/${info.ports.length})` : ` (${open.length})`;
  const lines = [open.length > 0 ? open.join(' · ') : t('midirec.noMidi')];
  if (busy.length > 0) lines.push(t('midirec.busy', { ports: busy.join(', ') }));
  return { id: 'midi', text, title: lines.join('\n'), on: midi, warn: busy.length > 0, press: 'midi' };
}

function statusText(input: RecBarInput, t: Translate): string {
  const { rec, info } = input;
  if (input.follower) return t('midirec.follower', { name: input.leaderName || '?' });
  if (rec.armed) return info.count > 0 ? `${info.count} · ${info.last}` : t('midirec.waiting');
  return info.count > 0 ? t('midirec.logDone', { n: info.count }) : '';
}

/** The chips of the bar, left to right, for the given state. */
export function recBarChips(input: RecBarInput, t: Translate = translate): RecBarChip[] {
  const { rec, info } = input;
  const armed = rec.armed === true;
  const chips: RecBarChip[] = [
    {
      id: 'arm',
      text: `● REC ${armed ? t('midirec.on') : t('midirec.off')}`,
      title: input.follower ? t('midirec.follower', { name: input.leaderName || '?' }) : t('midirec.armHint'),
      on: armed,
      // A follower cannot start a recording but can always end one.
      disabled: input.follower && !armed,
      press: 'arm',
    },
    { id: 'pad', text: `PAD: ${padText(rec.pad, t)}`, title: t('midirec.padHint'), press: 'pad' },
    midiChip(input, t),
    { id: 'osc', text: 'Resolume', title: t('midirec.oscHint'), on: rec.osc !== false, press: 'osc' },
  ];
  if (armed && info.map) {
    const { app, preset, n } = info.map;
    chips.push({ id: 'map', text: t('midirec.mapChip'), title: t('midirec.mapTip', { app, preset, n }), on: true });
  }
  chips.push(
    { id: 'fire', text: t('midirec.fire'), title: t('midirec.fireHint'), on: rec.fire === true, press: 'fire' },
    {
      id: 'follow',
      text: `⏯ ${t('midirec.followBtn')}`,
      title: t('midirec.followHint'),
      on: rec.follow === true,
      press: 'follow',
    },
    {
      id: 'replace',
      text: rec.replace === false ? t('midirec.overdub') : t('midirec.replace'),
      title: t('midirec.replaceHint'),
      press: 'replace',
    },
    { id: 'clean', text: t('midirec.clean'), title: t('midirec.cleanHint'), press: 'clean' },
    { id: 'addLane', text: t('midirec.addLane'), title: '', press: 'addLane' },
  );
  if (input.bpmLinked) chips.push({ id: 'bpm', text: '● OrvBPM', title: t('midirec.bpmHint'), on: true });
  if (input.padLinked) chips.push({ id: 'padlight', text: '● Orv PadLight', title: t('midirec.padLightHint'), on: true });
  const status = statusText(input, t);
  if (status) chips.push({ id: 'status', text: status, title: '' });
  return chips;
}

/** What a chip press does to the preferences, or null for the chips that act otherwise. */
export function prefsPatch(press: RecBarPress, rec: Partial<MidiRecPrefs>): Partial<MidiRecPrefs> | null {
  switch (press) {
    case 'pad':
      return { pad: PAD_NEXT[rec.pad ?? 'auto'] ?? 'auto' };
    case 'midi':
      return { midi: rec.midi === false };
    case 'osc':
      return { osc: rec.osc === false };
    case 'fire':
      return { fire: rec.fire !== true };
    case 'follow':
      return { follow: rec.follow !== true };
    case 'replace':
      return { replace: rec.replace === false };
    default:
      return null;
  }
}

/** What the bar's presses call. */
export interface RecBarActions {
  setRecArmed(on: boolean): void;
  setRecPrefs(patch: Partial<MidiRecPrefs>): void;
  clean(): void;
  addLane(): void;
}

export function pressChip(press: RecBarPress, rec: Partial<MidiRec>, actions: RecBarActions): void {
  if (press === 'arm') actions.setRecArmed(rec.armed !== true);
  else if (press === 'clean') actions.clean();
  else if (press === 'addLane') actions.addLane();
  else {
    const patch = prefsPatch(press, rec);
    if (patch) actions.setRecPrefs(patch);
  }
}

// Presses on the bar belong to the bar: the lanes' marquee and menus must not see them.
const keepPress = (event: ReactPointerEvent) => event.stopPropagation();

export const RecBar = memo(function RecBar({
  input,
  actions,
  left,
}: {
  input: RecBarInput;
  actions: RecBarActions;
  /** Where the bar stays while the timeline scrolls sideways (the label column's width). */
  left: number;
}) {
  const t = useT();
  const chips = recBarChips(input, t);
  return (
    <div
      className="rec-bar"
      data-testid="rec-bar"
      style={{ left, ['--rec-bar-left' as string]: `${left}px` }}
      onPointerDown={keepPress}
      onContextMenu={(event) => event.stopPropagation()}
    >
      {chips.map((chip) => {
        const className = `rec-chip${chip.on ? ' on' : ''}${chip.warn ? ' warn' : ''}${chip.id === 'arm' && chip.on ? ' armed' : ''}`;
        if (!chip.press) {
          return (
            <span key={chip.id} className={className} data-testid={`rec-chip-${chip.id}`} title={chip.title || undefined}>
              {chip.text}
            </span>
          );
        }
        const press = chip.press;
        return (
          <button
            key={chip.id}
            type="button"
            className={className}
            data-testid={`rec-chip-${chip.id}`}
            title={chip.title || undefined}
            disabled={chip.disabled}
            onClick={() => pressChip(press, input.rec, actions)}
          >
            {chip.text}
          </button>
        );
      })}
    </div>
  );
});
