// OSC port checks: the program's ports compared with Resolume's own OSC preferences, each
// problem an item (shown by `oscport.<code>`) with, where one click can mend it, the port to
// send to or to listen on.

import type { OscOut, StoreData } from '../model/types';
import {
  isThisComputer,
  normalizeHost,
  programInPort,
  validPort,
  type OscNetState,
  type ResolumePrefs,
} from './oscNet';

export type PortCheckLevel = 'err' | 'warn' | 'info' | 'ok';

export type PortCheckCode =
  | 'inIsRes'
  | 'self'
  | 'selfIn'
  | 'resInOff'
  | 'outNotRes'
  | 'backWrong'
  | 'backAlso'
  | 'backAway'
  | 'resOutOff'
  | 'ok';

export interface PortFix {
  kind: 'out' | 'in';
  port: number;
}

export interface PortCheckItem {
  code: PortCheckCode;
  level: PortCheckLevel;
  port?: number;
  res?: number;
  back?: number;
  inPort?: number;
  host?: string;
  product?: string;
  name?: string;
  fix?: PortFix;
}

const FALLBACK_FREE_PORTS = [7000, 7002, 7004];
const DEFAULT_PRODUCT = 'Arena';

/** A port to move to: Resolume's output port when free, else the first free of 7000, 7002, 7004. */
export function freePortFor(prefs: ResolumePrefs | null, used: readonly (number | null)[]): number | null {
  const out = Number(prefs?.outPort);
  if (validPort(out) && !used.includes(out)) return out;
  return FALLBACK_FREE_PORTS.find((port) => !used.includes(port)) ?? null;
}

function portOf(value: unknown): number | null {
  const port = Number(value);
  return validPort(port) ? port : null;
}

const fixTo = (kind: PortFix['kind'], port: number | null): { fix?: PortFix } =>
  port === null ? {} : { fix: { kind, port } };

/**
 * Where Resolume answers, seen from a program listening on inPort: nothing when it answers to
 * another port we already mend (`skipPort`) or to inPort itself.
 */
function answerItem(
  prefs: ResolumePrefs,
  inPort: number,
  localIps: readonly string[],
  alsoIn: number,
  skipPort: number | null,
  fixUnless: readonly (number | null)[],
): PortCheckItem | null {
  const back = portOf(prefs.outPort);
  if (prefs.outOn && back !== null) {
    const host = normalizeHost(prefs.outHost).host;
    if (isThisComputer(host, localIps)) {
      if (back === inPort || back === skipPort) return null;
      if (back === alsoIn) return { code: 'backAlso', level: 'ok', back, inPort };
      return { code: 'backWrong', level: 'warn', back, inPort, ...fixTo('in', fixUnless.includes(back) ? null : back) };
    }
    return host !== '' ? { code: 'backAway', level: 'info', host, back, inPort } : null;
  }
  return prefs.outOn ? null : { code: 'resOutOff', level: 'info', inPort };
}

export interface OutputCheckInput {
  out: Pick<OscOut, 'port'>;
  /** The output's host is this computer. */
  local: boolean;
  inPort: number;
  /** The port the OSC input listener really holds (0: none); only that one loops back. */
  boundIn: number;
  /** Resolume's preferences, only when found. */
  res: ResolumePrefs | null;
  localIps: readonly string[];
  alsoIn: number;
}

/** The checks of one OSC Out on this computer. */
export function outputPortChecks({
  out,
  local,
  inPort,
  boundIn,
  res,
  localIps,
  alsoIn,
}: OutputCheckInput): PortCheckItem[] {
  const sendPort = portOf(out.port);
  if (!local || sendPort === null) return [];
  const resIn = portOf(res?.inputPort);
  const product = res?.product || DEFAULT_PRODUCT;
  const items: PortCheckItem[] = [];
  let inIsResFix: number | null = null;
  let selfFixed = false;
  if (resIn !== null && resIn === inPort) {
    inIsResFix = freePortFor(res, [resIn, sendPort]);
    items.push({ code: 'inIsRes', level: 'err', port: inPort, product, ...fixTo('in', inIsResFix) });
  } else if (sendPort === boundIn) {
    selfFixed = resIn !== null && resIn !== inPort;
    items.push({ code: 'self', level: 'err', port: sendPort, ...fixTo('out', selfFixed ? resIn : null) });
  }
  if (!res) return items;
  if (!res.inputOn)
    items.push({ code: 'resInOff', level: 'warn', product, ...(resIn === null ? {} : { port: resIn }) });
  if (resIn !== null && sendPort !== resIn && !(sendPort === boundIn && selfFixed))
    items.push({
      code: 'outNotRes',
      level: 'warn',
      port: sendPort,
      res: resIn,
      product,
      fix: { kind: 'out', port: resIn },
    });
  const answer = answerItem(res, inPort, localIps, alsoIn, inIsResFix, [resIn, sendPort]);
  if (answer) items.push(answer);
  if (items.every((item) => item.level === 'ok')) {
    const back = portOf(res.outPort);
    items.unshift({
      code: 'ok',
      level: 'ok',
      product,
      inPort,
      ...(resIn === null ? {} : { res: resIn }),
      ...(back === null ? {} : { back }),
    });
  }
  return items;
}

export interface InputCheckInput {
  inPort: number;
  /** The port the OSC input listener really holds (0: none). */
  boundIn: number;
  res: ResolumePrefs | null;
  outs: readonly Pick<OscOut, 'host' | 'port' | 'name'>[];
  localIps: readonly string[];
  alsoIn: number;
}

/** The checks of the program's OSC In. */
export function inputPortChecks({ inPort, boundIn, res, outs, localIps, alsoIn }: InputCheckInput): PortCheckItem[] {
  const resIn = portOf(res?.inputPort);
  const items: PortCheckItem[] = [];
  let inIsResFix: number | null = null;
  if (resIn !== null && resIn === inPort) {
    inIsResFix = freePortFor(res, [resIn]);
    const product = res?.product || DEFAULT_PRODUCT;
    items.push({ code: 'inIsRes', level: 'err', port: inPort, product, ...fixTo('in', inIsResFix) });
  } else {
    const looping = outs.find(
      (out) =>
        boundIn !== 0 && isThisComputer(normalizeHost(out.host).host, localIps) && Number(out.port) === boundIn,
    );
    if (looping) items.push({ code: 'selfIn', level: 'err', port: boundIn, name: looping.name });
  }
  if (res?.outOn) {
    const answer = answerItem(res, inPort, localIps, alsoIn, inIsResFix, [resIn]);
    if (answer && (answer.code === 'backAlso' || answer.code === 'backWrong')) items.push(answer);
  }
  return items;
}

const RECEIVE_CODES: ReadonlySet<PortCheckCode> = new Set(['inIsRes', 'backWrong', 'backAway', 'resOutOff', 'self']);

/** What keeps Resolume's answers from reaching the program, for the connected OSC Out (else the first). */
export function receivePortChecks(
  state: Pick<StoreData, 'resolumeInstances' | 'oscInputs' | 'ltc'>,
  network: Pick<OscNetState, 'resolume' | 'localIps' | 'alsoIn' | 'inBound'>,
): PortCheckItem[] {
  const out = state.resolumeInstances.find((candidate) => candidate.connected) ?? state.resolumeInstances[0];
  if (!out) return [];
  return outputPortChecks({
    out,
    local: isThisComputer(normalizeHost(out.host).host, network.localIps),
    inPort: programInPort(state),
    boundIn: network.inBound,
    res: network.resolume,
    localIps: network.localIps,
    alsoIn: network.alsoIn,
  }).filter((item) => RECEIVE_CODES.has(item.code));
}
