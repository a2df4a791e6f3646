// OSC arriving at the program's input port: when the back end must forward it to the page, which
// port the listener takes, and which messages become lines of the OSC monitor. Resolume echoes
// every fader move, so the monitor keeps only moves that matter and a bounded rate of lines.

import { oscArgNumber } from '../model/cleaners';
import { autoLearnReady } from '../model/helpers';
import type { StoreData } from '../model/types';
import type { Store } from '../store/types';

type LearnState = Pick<
  StoreData,
  | 'autoTrigger'
  | 'resolumeInstances'
  | 'oscLearnArmed'
  | 'oscPickerOpen'
  | 'running'
  | 'selectedCueId'
  | 'selectedCueIds'
>;

/**
 * Incoming OSC can teach a cue its address: learning is ready (auto-trigger on, an OSC Out
 * connected) and learn is armed, the address picker is open, or the clock is stopped with a cue
 * selected.
 */
export function learningPossible(state: LearnState): boolean {
  if (!autoLearnReady(state)) return false;
  const cueSelected = state.selectedCueId !== null || state.selectedCueIds.length > 0;
  return state.oscLearnArmed || state.oscPickerOpen || (!state.running && cueSelected);
}

/** Whether the back end should forward received OSC to the page as "osc-in". */
export function oscForwardWanted(state: LearnState & Pick<StoreData, 'showOscMonitor'>, queriesWaiting = 0): boolean {
  return state.showOscMonitor || queriesWaiting > 0 || learningPossible(state);
}

export const DEFAULT_OSC_IN_PORT = 7000;

/** The input port: the first OSC input's, else the LTC settings', else 7000; 7000 when invalid. */
export function oscListenerPort(state: Pick<StoreData, 'oscInputs' | 'ltc'>): number {
  const first = state.oscInputs[0]?.port;
  const chosen = first ?? state.ltc?.oscInputPort ?? DEFAULT_OSC_IN_PORT;
  const port = typeof chosen === 'number' ? chosen : Number(chosen);
  if (!Number.isFinite(port) || port < 1 || port > 65535) return DEFAULT_OSC_IN_PORT;
  return Math.round(port);
}

/** One "osc-in" payload. */
export interface OscInMessage {
  address: string;
  args: unknown[];
  from: string;
}

export function oscInMessage(payload: unknown): OscInMessage | null {
  if (!payload || typeof payload !== 'object') return null;
  const record = payload as Record<string, unknown>;
  if (typeof record.address !== 'string') return null;
  return {
    address: record.address,
    args: Array.isArray(record.args) ? record.args : [],
    from: typeof record.from === 'string' ? record.from : '',
  };
}

export const MONITOR_LIMITS = {
  /** A value line needs this much movement since the last value shown for its address. */
  minValueStep: 0.15,
  /** No second line for one address within this time. */
  perAddressMs: 700,
  /** At most this many lines in each window of `windowMs`. */
  linesPerWindow: 20,
  windowMs: 1000,
  /** Each per-address memory is emptied when it holds more addresses than this. */
  maxAddresses: 2000,
};

// Presses and one-shot actions: their release (value 0) is noise in the monitor.
const TRIGGER_ENDINGS = [
  '/connect',
  '/select',
  '/clear',
  '/connectspecificclip',
  '/connectspecificcolumn',
  '/connectnextcolumn',
  '/connectprevcolumn',
  '/connectnextclip',
  '/connectprevclip',
  '/tempotap',
  '/resync',
  '/disconnectall',
];

const STEP_TOLERANCE = 1e-9;

/** A number carried by an argument (itself, its text, or the first number in its text), or null. */
function argNumber(arg: unknown): number | null {
  if (arg === undefined) return null;
  const value = oscArgNumber(arg);
  return Number.isNaN(value) ? null : value;
}

function remember<V>(memory: Map<string, V>, key: string, value: V): void {
  if (!memory.has(key) && memory.size >= MONITOR_LIMITS.maxAddresses) memory.clear();
  memory.set(key, value);
}

/**
 * The OSC monitor's filter: returns the line to log for a message, or null. Keeps per-address
 * memories (keyed by the address as received, so in Maps) and the overall line budget.
 */
export function createMonitorFilter(now: () => number = () => performance.now()) {
  const lastValues = new Map<string, number>();
  const lastLines = new Map<string, number>();
  let windowStart = -Infinity;
  let windowLines = 0;

  const valueWorthShowing = (address: string, args: unknown[]): boolean => {
    const lower = address.toLowerCase();
    if (lower.endsWith('/transport/position')) return false;
    const value = argNumber(args[0]);
    if (TRIGGER_ENDINGS.some((ending) => lower.endsWith(ending))) return value === null || value !== 0;
    if (value === null) return true;
    const last = lastValues.get(address);
    // Decimal steps do not add up exactly in binary (0.6 - 0.45 < 0.15).
    if (last !== undefined && Math.abs(value - last) < MONITOR_LIMITS.minValueStep - STEP_TOLERANCE) return false;
    remember(lastValues, address, value);
    return true;
  };

  return (message: OscInMessage): string | null => {
    if (!valueWorthShowing(message.address, message.args)) return null;
    const at = now();
    const lastLine = lastLines.get(message.address);
    if (lastLine !== undefined && at - lastLine < MONITOR_LIMITS.perAddressMs) return null;
    if (at - windowStart >= MONITOR_LIMITS.windowMs) {
      windowStart = at;
      windowLines = 0;
    }
    if (windowLines >= MONITOR_LIMITS.linesPerWindow) return null;
    windowLines += 1;
    remember(lastLines, message.address, at);
    return [message.from, message.address, ...message.args.map((arg) => String(arg))].join(' ');
  };
}

/** What handling one incoming message needs of the store. */
export type OscInTarget = LearnState & Pick<Store, 'showOscMonitor' | 'recordIncomingOsc' | '_pushOscLog'>;

/**
 * One "osc-in" payload: offered for learning while a cue can learn from it, and written to the
 * OSC monitor (when shown) if the monitor filter lets it through. A learning fault is logged to
 * the console and never keeps the message from the monitor.
 */
export function routeOscIn(payload: unknown, state: OscInTarget, monitorLine: (message: OscInMessage) => string | null): void {
  const message = oscInMessage(payload);
  if (!message) return;
  if (learningPossible(state)) {
    try {
      state.recordIncomingOsc(message.address, message.args);
    } catch (error) {
      console.error('OSC learn failed:', error);
    }
  }
  if (!state.showOscMonitor) return;
  const line = monitorLine(message);
  if (line !== null) state._pushOscLog('←', line);
}

/** The log text of an "osc-error" payload (a JSON string from the back end). */
export function oscErrorText(payload: unknown): string {
  return typeof payload === 'string' ? payload : JSON.stringify(payload);
}

export interface ListenerDeps {
  start(port: number): Promise<unknown>;
  onStarted(port: number): void;
  onFailed(port: number, error: unknown): void;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** Delay between learning the port and opening it, so typing a port opens only the last one. */
export const LISTENER_START_DELAY_MS = 400;

/**
 * Opens the OSC input listener on the wanted port, 400 ms after the port became known or last
 * changed. A change cancels a pending start, and the result of a start made for an earlier port
 * is ignored.
 */
export class OscListenerStarter {
  private port: number | null = null;
  private pending: unknown = null;
  private generation = 0;

  constructor(private readonly deps: ListenerDeps) {}

  setPort(port: number): void {
    if (port === this.port) return;
    this.port = port;
    this.cancel();
    const generation = this.generation;
    this.pending = this.deps.setTimeout(() => {
      this.pending = null;
      this.deps.start(port).then(
        () => {
          if (generation === this.generation) this.deps.onStarted(port);
        },
        (error: unknown) => {
          if (generation === this.generation) this.deps.onFailed(port, error);
        },
      );
    }, LISTENER_START_DELAY_MS);
  }

  /** Forgets the pending start and any answer still to come. */
  cancel(): void {
    this.generation += 1;
    if (this.pending !== null) this.deps.clearTimeout(this.pending);
    this.pending = null;
  }
}
