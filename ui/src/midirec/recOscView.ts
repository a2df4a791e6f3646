// What the inspector says about a recorded cue clip: how the recording was decided and what the
// clip will send. `recOscLines` turns the recording summary into plain lines of text; the
// inspector only draws them.

import type { Translate } from '../i18n';
import { formatTc } from '../model/timecode';
import type { CueMode, OscArg, OscArgType } from '../model/types';
import type { RecOscInfo, RecSend } from './midiRec';

export type RecLineKind = 'title' | 'missing' | 'reported' | 'state' | 'rule' | 'send';

export interface RecLine {
  kind: RecLineKind;
  text: string;
}

/** Where the clip sits, for the send times. */
export interface RecClipSpan {
  startFrame: number;
  durationFrames: number;
}

const modeName = (mode: CueMode | undefined): string => (mode === 'hold' ? 'Piano' : mode === 'float' ? 'Float' : 'Trigger');

function argText(arg: OscArg): string {
  if (arg.type === 'float' && typeof arg.value === 'number') return arg.value.toFixed(4);
  if (typeof arg.value === 'boolean') return arg.value ? 'true' : 'false';
  return String(arg.value);
}

const argsText = (args: readonly OscArg[]): string => args.map(argText).join(' ');

function valueText(value: number | boolean, type: OscArgType): string {
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return type === 'float' ? value.toFixed(4) : String(value);
}

function ruleText(info: RecOscInfo, mode: CueMode | undefined, t: Translate): string | null {
  const piano = info.by ? info.by === 'piano' : mode === 'hold';
  switch (info.rule) {
    case 'state':
      return t(piano ? 'recosc.ruleStatePiano' : 'recosc.ruleStateTrigger');
    case 'param': {
      if (!piano) return t('recosc.ruleParamTrigger');
      const v = info.release ? valueText(info.release.value, info.release.type) : '';
      return t('recosc.ruleParamPiano', { v });
    }
    case 'time':
      return t('recosc.ruleTime');
    case 'pad':
      return t('recosc.rulePad');
    case 'cue':
      return t('recosc.ruleCue', { mode: modeName(mode) });
    case 'float':
      return t('recosc.ruleFloat');
    case 'floatKnob':
      return t('recosc.ruleFloatKnob');
    default:
      return null;
  }
}

function sendText(send: RecSend, span: RecClipSpan, fps: number, t: Translate): string {
  const start = formatTc(span.startFrame, fps);
  const end = formatTc(span.startFrame + span.durationFrames, fps);
  if (send.at === 'curve') {
    const last = send.to === undefined ? '' : ` → ${send.to.toFixed(4)}`;
    return `∿ ${start} → ${end} ${send.address} ${argsText(send.args)}${last} ${t('recosc.points', { n: send.n ?? 0 })}`;
  }
  return `${send.at === 'end' ? '▲' : '▼'} ${send.at === 'end' ? end : start} ${send.address} ${argsText(send.args)}`.trimEnd();
}

/**
 * The inspector's lines for a recorded cue clip: heading with the mode, what Resolume
 * reported (or that nothing came), the rule that decided the mode, and the messages sent.
 */
export function recOscLines(
  info: RecOscInfo,
  cue: { mode?: CueMode; oscAddress?: string },
  span: RecClipSpan,
  fpsRaw: number,
  t: Translate,
): RecLine[] {
  const fps = Math.round(fpsRaw) || 25;
  const mode = cue.mode;
  const lines: RecLine[] = [{ kind: 'title', text: `${t('recosc.title')} · ${modeName(mode)}` }];
  if (!cue.oscAddress || info.missing) {
    lines.push({ kind: 'missing', text: t('recosc.missing') });
  } else if (mode === 'float' && info.float?.fromResolume) {
    const curve = info.send.find((s) => s.at === 'curve');
    if (curve) {
      const first = typeof curve.args[0]?.value === 'number' ? curve.args[0].value.toFixed(4) : '';
      const last = curve.to === undefined ? '' : curve.to.toFixed(4);
      lines.push({
        kind: 'reported',
        text: `${t('recosc.reported')} ${curve.address} ${first} → ${last} ${t('recosc.points', { n: curve.n ?? 0 })}`,
      });
    }
  } else {
    if (info.press) {
      const { address, value, type, seen } = info.press;
      const echo = seen ? '' : ` · ${t('recosc.noEcho')}`;
      let text = `${t('recosc.reported')} ${t('recosc.onPress')} ${address} ${valueText(value, type)}${echo}`;
      if (info.release) text += ` · ${t('recosc.onRelease')} ${info.release.address} ${valueText(info.release.value, info.release.type)}`;
      lines.push({ kind: 'reported', text });
    }
    if (info.by && info.learn?.kind !== 'param' && mode !== 'float') {
      lines.push({ kind: 'state', text: t(info.by === 'piano' ? 'recosc.clipStopped' : 'recosc.clipKept') });
    }
  }
  const rule = ruleText(info, mode, t);
  if (rule) lines.push({ kind: 'rule', text: rule });
  if (info.send.length > 0) {
    lines.push({ kind: 'send', text: t('recosc.send') });
    for (const send of info.send) lines.push({ kind: 'send', text: sendText(send, span, fps, t) });
  }
  return lines;
}
