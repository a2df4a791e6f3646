// Shared set-up for the store's tests: a fresh store, a stepped clock for the edit timer and a
// recorder in place of the back end.

import { COMMANDS, type CommandRow } from '../bridge';
import { setBackend, type Backend } from '../model/backend';
import { firedClips, setKeptCueProvider } from '../model/live';
import { initialData } from './defaults';
import { historyModule, quietly, setHistoryClock, type HistoryClock } from './history';
import { useStore } from './useStore';

export class ManualClock implements HistoryClock {
  now = 0;
  private timers = new Map<number, { at: number; callback: () => void }>();
  private nextHandle = 1;

  setTimeout(callback: () => void, ms: number): unknown {
    const handle = this.nextHandle++;
    this.timers.set(handle, { at: this.now + ms, callback });
    return handle;
  }

  clearTimeout(handle: unknown): void {
    this.timers.delete(handle as number);
  }

  advance(ms: number): void {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.now = due[1].at;
      due[1].callback();
    }
    this.now = end;
  }
}

export type CommandCall = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/**
 * The bridge's methods as the store uses them, each handing `call` the command and the argument
 * object the bridge itself would send (built by the bridge's own command table).
 */
export function recordingBackend(call: CommandCall, desktop = false): Backend {
  const method =
    (name: keyof typeof COMMANDS) =>
    (...params: unknown[]): Promise<unknown> => {
      const row = COMMANDS[name] as CommandRow<unknown[], unknown>;
      return call(row.cmd, row.args?.(...params));
    };
  return {
    get isDesktop() {
      return desktop;
    },
    oscSend: method('oscSend'),
    tcStart: method('tcStart'),
    tcStop: method('tcStop'),
    tcSeek: method('tcSeek'),
    tcSetFps: method('tcSetFps'),
    tcSetOffset: method('tcSetOffset'),
    ltcSetSchedule: method('ltcSetSchedule'),
    ltcPatchSchedule: method('ltcPatchSchedule'),
    ltcClearSchedule: method('ltcClearSchedule') as Backend['ltcClearSchedule'],
    miniToggle: method('miniToggle') as Backend['miniToggle'],
  };
}

export interface Harness {
  clock: ManualClock;
  commands: { cmd: string; args?: Record<string, unknown> }[];
}

/** A fresh show, no history, a clean dirty mark, a stepped clock and recorded commands. */
export function freshStore(): Harness {
  const clock = new ManualClock();
  const commands: Harness['commands'] = [];
  setHistoryClock(clock);
  setBackend(
    recordingBackend(async (cmd, args) => {
      commands.push({ cmd, args });
      return null;
    }),
  );
  historyModule.pendingSnapshot = null;
  historyModule.timer = null;
  historyModule.holds = 0;
  setKeptCueProvider(null);
  firedClips.clear();
  quietly(() => useStore.setState({ ...initialData(), dirty: false }));
  return { clock, commands };
}

export const store = () => useStore.getState();
