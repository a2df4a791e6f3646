// How a cue becomes OSC messages: its targets, its arguments and, for holds, what goes out on
// press and on release. The schedule compiler and the interface's own firing both resolve
// through here, so the back end and the interface send the same bytes for the same cue.

import { toNormalized } from '../catalogue';
import { t } from '../i18n';
import { addressSpecCached } from '../model/helpers';
import type { Clip, Cue, CueMessage, OscArg, OscOut } from '../model/types';

export interface OscTarget {
  host: string;
  port: number;
}

export interface CueMessages {
  address: string;
  args: OscArg[];
  targets: OscTarget[];
}

export type CueSkip =
  | { skip: 'none' }
  | { skip: 'protocol'; protocol: string; address: string }
  | { skip: 'invalid'; address: string }
  | { skip: 'noTarget'; address: string; args: OscArg[] };

export type CueResolution = CueMessages | CueSkip;

/** A value the back end's readers would refuse, and what was sent in its place. */
export interface ValueFix {
  what: string;
  was: unknown;
  now: number;
}

/** Collects the fixes of one resolution; absent when the caller does not report them. */
export type FixSink = (fix: ValueFix) => void;

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;

/** Whole, within the signed 32-bit range an OSC int carries; `fallback` when not finite. */
export function int32(value: unknown, fallback: number, what: string, fix?: FixSink): number {
  const n = Math.trunc(Number(value));
  if (!Number.isFinite(n)) {
    fix?.({ what, was: value, now: fallback });
    return fallback;
  }
  const clamped = Math.min(INT32_MAX, Math.max(INT32_MIN, n));
  if (clamped !== n) fix?.({ what, was: value, now: clamped });
  // -0 would print as 0 anyway; keep the value plain.
  return clamped === 0 ? 0 : clamped;
}

/** A finite number; `fallback` for NaN and the infinities (JSON has no way to carry them). */
export function finite(value: unknown, fallback: number, what: string, fix?: FixSink): number {
  const n = Number(value);
  if (Number.isFinite(n)) return n;
  fix?.({ what, was: value, now: fallback });
  return fallback;
}

const TRIGGER_ENDINGS = [
  '/connect',
  '/select',
  '/trigger',
  '/clear',
  '/play',
  '/pause',
  '/restart',
  '/resync',
  '/tempotap',
  '/disconnectall',
  '/disconnectlayers',
  'connectnextcolumn',
  'connectprevcolumn',
  'connectnextclip',
  'connectprevclip',
  '/tempoinc',
  '/tempodec',
  '/tempopush',
  '/tempopull',
  '/tempodividetwo',
  '/tempomultiplytwo',
];

/** An address that does something when sent without a value gets an int 1. */
export function isTriggerAddress(address: string): boolean {
  const lower = address.toLowerCase();
  return TRIGGER_ENDINGS.some((ending) => lower.endsWith(ending));
}

/** An address the engine and the sender accept: begins with "/" and names no wildcard. */
export function isSendableAddress(address: unknown): address is string {
  return typeof address === 'string' && address !== '' && address.startsWith('/') && !address.includes('*');
}

/** The connected OSC Outs a cue sends to. */
export function oscTargets(cue: Pick<Cue, 'oscOutId'>, outs: readonly OscOut[]): OscTarget[] {
  const usable = outs.filter((out) => {
    const port = Number(out.port);
    return String(out.host ?? '').trim() !== '' && Number.isInteger(port) && port >= 1 && port <= 65535;
  });
  const toTarget = (out: OscOut): OscTarget => ({ host: String(out.host).trim(), port: Number(out.port) });
  if (cue.oscOutId && cue.oscOutId !== 'all') {
    const named = usable.find((out) => out.id === cue.oscOutId);
    if (named) return named.connected ? [toTarget(named)] : [];
  }
  return usable.filter((out) => out.connected).map(toTarget);
}

/**
 * Each argument typed as the back end reads it. Integers are kept within 32 bits and numbers
 * finite, because one value the back end cannot read makes it refuse the whole schedule.
 * Anything but a list counts as no arguments.
 */
export function argsOut(address: string, args: unknown, fix?: FixSink): OscArg[] {
  if (!Array.isArray(args)) return [];
  const value = addressSpecCached(address)?.value ?? null;
  const normalise = value !== null && value.norm !== false;
  const floatDefault = typeof value?.def === 'number' && Number.isFinite(value.def) ? value.def : 0;
  return (args as readonly (OscArg | null | undefined)[]).map((arg, i): OscArg => {
    const what = `argument ${i + 1}`;
    switch (arg?.type) {
      case 'int':
        return { type: 'int', value: int32(arg.value, 1, what, fix) };
      case 'float': {
        const v = finite(arg.value, floatDefault, what, fix);
        return { type: 'float', value: normalise ? toNormalized(value, v) : v };
      }
      case 'bool':
        return {
          type: 'bool',
          value: arg.value === true || arg.value === 1 || arg.value === '1' || arg.value === 'true',
        };
      default:
        return {
          type: 'string',
          value: arg?.value === undefined || arg?.value === null ? '' : String(arg.value),
        };
    }
  });
}

/** A list with something in it; a text, a number or an object is no list of arguments. */
const nonEmpty = (list: unknown): list is readonly unknown[] => Array.isArray(list) && list.length > 0;

/** The cue's main message and its targets, or why it is not sent. Clip args replace the cue's. */
export function cueMessages(
  cue: Cue | null | undefined,
  outs: readonly OscOut[],
  clipArgs?: unknown,
  fix?: FixSink,
): CueResolution {
  if (!cue) return { skip: 'none' };
  const protocol = cue.protocol || 'OSC';
  const address = typeof cue.oscAddress === 'string' ? cue.oscAddress : '';
  if (protocol !== 'OSC') return { skip: 'protocol', protocol, address };
  if (!isSendableAddress(address)) return { skip: 'invalid', address };
  let args = argsOut(address, nonEmpty(clipArgs) ? clipArgs : cue.args, fix);
  if (args.length === 0 && isTriggerAddress(address)) args = [{ type: 'int', value: 1 }];
  const targets = oscTargets(cue, outs);
  if (targets.length === 0) return { skip: 'noTarget', address, args };
  return { address, args, targets };
}

/** The further messages of a trigger cue. */
export function cueMore(cue: Cue, fix?: FixSink): Array<{ address: string; args: OscArg[] }> {
  if ((cue.mode ?? 'trigger') !== 'trigger' || !nonEmpty(cue.more)) return [];
  const out: Array<{ address: string; args: OscArg[] }> = [];
  for (const message of cue.more as readonly (CueMessage | null | undefined)[]) {
    if (!isSendableAddress(message?.address)) continue;
    const args = argsOut(message.address, message.args, fix);
    out.push({ address: message.address, args: args.length > 0 ? args : [{ type: 'int', value: 1 }] });
  }
  return out;
}

/**
 * What a hold sends on press (down) and on release: the clip's own arguments when it has
 * some, else the cue's; int 1 and int 0 when neither has any. The compiled schedule and the
 * interface's own firing both take the hold's arguments from here.
 */
export function holdArgs(
  cue: Cue,
  clip: Pick<Clip, 'args' | 'upArgs'> | null | undefined,
  down: boolean,
  fix?: FixSink,
): OscArg[] {
  const own = down ? clip?.args : clip?.upArgs;
  const ofCue = down ? cue.args : cue.upArgs;
  const args = argsOut(cue.oscAddress, nonEmpty(own) ? own : ofCue, fix);
  return args.length > 0 ? args : [{ type: 'int', value: down ? 1 : 0 }];
}

/**
 * The OSC log line of a cue's send or of the reason it was not sent, as [mark, text]; null
 * when there is nothing to say. The interface's own sends and the back end's reports of its
 * sends are logged alike.
 */
export function cueLogLine(cue: Cue, result: CueResolution, note = ''): [string, string] | null {
  if ('skip' in result) {
    switch (result.skip) {
      case 'protocol':
        return ['→', t('store.notBridged', { protocol: result.protocol, address: result.address })];
      case 'invalid':
        return ['!', t('store.cueNotSentInvalid', { name: cue.name })];
      case 'noTarget':
        return ['!', t('store.cueNotSentNoTarget', { name: cue.name })];
      default:
        return null;
    }
  }
  const targets = result.targets.map((target) => `${target.host}:${target.port}`).join(', ');
  const values = result.args.map((a) => String(a.value)).join(' ');
  return ['→', `${targets}  ${result.address} ${values}${note}`];
}
