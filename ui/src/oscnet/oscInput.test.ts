import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initialData } from '../store/defaults';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import type { StoreData } from '../model/types';
import {
  createMonitorFilter,
  learningPossible,
  MONITOR_LIMITS,
  OscListenerStarter,
  oscForwardWanted,
  oscListenerPort,
  routeOscIn,
  type OscInMessage,
  type OscInTarget,
} from './oscInput';

/** A monitor filter on a clock the test moves. */
function monitor() {
  let now = 0;
  const filter = createMonitorFilter(() => now);
  const lines: string[] = [];
  const hear = (address: string, args: unknown[] = [], at = now, from = '10.0.0.9:7000'): void => {
    now = at;
    const message: OscInMessage = { address, args, from };
    const line = filter(message);
    if (line !== null) lines.push(line);
  };
  return { hear, lines };
}

describe('OSC monitor filter', () => {
  it('writes 20 of 50 different addresses heard within one second', () => {
    const { hear, lines } = monitor();
    for (let i = 0; i < 50; i++) hear(`/composition/layers/${i}/video/opacity`, ['0.5'], i * 20);
    expect(lines).toHaveLength(MONITOR_LIMITS.linesPerWindow);
    expect(lines[0]).toBe('10.0.0.9:7000 /composition/layers/0/video/opacity 0.5');
    // The next second has a fresh budget.
    hear('/composition/master', ['1'], 1000);
    expect(lines).toHaveLength(21);
  });

  it('writes a fader moving in steps of 0.01 only once it moved 0.15 from the last line', () => {
    const { hear, lines } = monitor();
    for (let step = 0; step <= 65; step++) hear('/composition/master', [String(step / 100)], step * 1000);
    expect(lines.map((line) => line.split(' ')[2])).toEqual(['0', '0.15', '0.3', '0.45', '0.6']);
  });

  it('writes one address at most every 700 ms', () => {
    const { hear, lines } = monitor();
    hear('/a', ['0'], 0);
    hear('/a', ['1'], 300);
    hear('/a', ['0'], 699);
    hear('/a', ['1'], 700);
    expect(lines).toEqual(['10.0.0.9:7000 /a 0', '10.0.0.9:7000 /a 1']);
  });

  it.each<[string, string, unknown[], boolean]>([
    ['a clip press', '/composition/layers/1/clips/2/connect', ['1'], true],
    ['its release', '/composition/layers/1/clips/2/connect', ['0'], false],
    ['a release written in capitals', '/composition/Columns/3/CONNECT', ['0'], false],
    ['a release as text with a unit', '/composition/tempocontroller/tempotap', ['0 (int)'], false],
    ['a press without arguments', '/composition/disconnectall', [], true],
    ['a press with a text argument', '/composition/decks/2/select', ['on'], true],
    ['the transport position', '/composition/layers/1/clips/2/transport/position', ['0.5'], false],
    ['a text value', '/composition/layers/1/name', ['Intro'], true],
  ])('%s: %s', (_name, address, args, shown) => {
    const { hear, lines } = monitor();
    hear(address, args);
    expect(lines.length).toBe(shown ? 1 : 0);
  });

  it('forgets the values of 2,000 addresses when a further one arrives', () => {
    const { hear, lines } = monitor();
    let at = 0;
    for (let i = 0; i <= 2000; i++, at += 60) hear(`/p/${i}`, ['0.5'], at);
    expect(lines).toHaveLength(2001);
    // /p/0's value was forgotten with the others: a tiny move is a first value again.
    hear('/p/0', ['0.51'], at + 1000);
    expect(lines).toHaveLength(2002);
    // /p/2000 was remembered after the memory was emptied.
    hear('/p/2000', ['0.51'], at + 2000);
    expect(lines).toHaveLength(2002);
  });
});

function learnState(patch: Partial<StoreData> = {}): StoreData {
  const base = initialData();
  return {
    ...base,
    autoTrigger: true,
    resolumeInstances: base.resolumeInstances.map((out) => ({ ...out, connected: true })),
    ...patch,
  };
}

describe('OSC forwarding', () => {
  it.each<[string, Partial<StoreData>, number, boolean]>([
    ['nothing wants it', {}, 0, false],
    ['the monitor is shown', { showOscMonitor: true, autoTrigger: false }, 0, true],
    ['a query waits', { autoTrigger: false }, 1, true],
    ['learn is armed', { oscLearnArmed: true }, 0, true],
    ['the picker is open', { oscPickerOpen: true }, 0, true],
    ['stopped with a cue selected', { selectedCueId: 'c1', selectedCueIds: ['c1'] }, 0, true],
    ['running with a cue selected', { running: true, selectedCueId: 'c1', selectedCueIds: ['c1'] }, 0, false],
    ['armed, but auto-trigger off', { oscLearnArmed: true, autoTrigger: false }, 0, false],
    ['armed, but no OSC Out connected', { oscLearnArmed: true, resolumeInstances: initialData().resolumeInstances }, 0, false],
  ])('%s', (_name, patch, queries, wanted) => {
    const state = learnState(patch);
    expect(oscForwardWanted(state, queries)).toBe(wanted);
    expect(learningPossible(state)).toBe(wanted && !state.showOscMonitor && queries === 0);
  });
});

describe('OSC input port', () => {
  const base = initialData();
  const input = (port: unknown) => [{ ...base.oscInputs[0], port: port as number }];
  it.each<[string, Partial<StoreData>, number]>([
    ['the first input', { oscInputs: input(9000) }, 9000],
    ['rounded', { oscInputs: input(9000.4) }, 9000],
    ['no input: the LTC settings', { oscInputs: [], ltc: { ...base.ltc, oscInputPort: 8123 } }, 8123],
    ['out of range', { oscInputs: input(70000) }, 7000],
    ['zero', { oscInputs: input(0) }, 7000],
    ['not a number', { oscInputs: input('x') }, 7000],
    ['a number as text', { oscInputs: input('9001') }, 9001],
  ])('%s', (_name, patch, port) => {
    expect(oscListenerPort({ ...base, ...patch })).toBe(port);
  });
});

describe('OSC input listener', () => {
  function starter(answer: (port: number) => Promise<unknown>) {
    let now = 0;
    const timers = new Map<number, { at: number; run: () => void }>();
    let next = 1;
    const events: string[] = [];
    const listener = new OscListenerStarter({
      start: (port) => {
        events.push(`start ${port}`);
        return answer(port);
      },
      onStarted: (port) => events.push(`listening ${port}`),
      onFailed: (port, error) => events.push(`failed ${port}: ${String(error)}`),
      setTimeout: (run, ms) => {
        timers.set(next, { at: now + ms, run });
        return next++;
      },
      clearTimeout: (handle) => timers.delete(handle as number),
    });
    const advance = async (ms: number) => {
      now += ms;
      for (const [handle, timer] of [...timers]) {
        if (timer.at <= now) {
          timers.delete(handle);
          timer.run();
        }
      }
      await new Promise((ok) => setTimeout(ok, 0));
    };
    return { listener, events, advance };
  }

  it('opens the port 400 ms after it is known; a change before then opens only the new one', async () => {
    const { listener, events, advance } = starter(async () => null);
    listener.setPort(7000);
    await advance(399);
    expect(events).toEqual([]);
    listener.setPort(7001);
    await advance(399);
    expect(events).toEqual([]);
    await advance(1);
    expect(events).toEqual(['start 7001', 'listening 7001']);
    listener.setPort(7001);
    await advance(1000);
    expect(events).toHaveLength(2);
  });

  it('reports a port taken by another program once per attempt, and ignores late answers', async () => {
    let refuse: (error: string) => void = () => undefined;
    const { listener, events, advance } = starter(
      (port) => (port === 7000 ? Promise.reject('address in use') : new Promise((_ok, no) => (refuse = no))),
    );
    listener.setPort(7000);
    await advance(400);
    expect(events).toEqual(['start 7000', 'failed 7000: address in use']);
    listener.setPort(7100);
    await advance(400);
    listener.setPort(7200);
    refuse('too late');
    await advance(0);
    expect(events).toEqual(['start 7000', 'failed 7000: address in use', 'start 7100']);
  });
});

describe('incoming OSC in the store', () => {
  const CLICK = '/composition/layers/2/clips/3/connect';
  let cueId: string;
  let monitorLines: string[];
  // The real store, with its log read where the page writes it (the store batches its log).
  const target = (patch: Partial<OscInTarget> = {}): OscInTarget => ({
    ...store(),
    _pushOscLog: (dir: string, msg: string) => void monitorLines.push(`${dir} ${msg}`),
    ...patch,
  });
  const hear = (address: string, value: string, patch: Partial<OscInTarget> = {}) =>
    routeOscIn({ address, args: [value], from: '10.0.0.9:7000' }, target(patch), createMonitorFilter(() => 0));
  const showMonitor = () => useStore.setState({ showOscMonitor: true });

  beforeEach(() => {
    freshStore();
    monitorLines = [];
    store().setAutoTrigger(true);
    store().setResolumeConnected(store().resolumeInstances[0].id, true);
    cueId = store().addCue({ name: 'Intro', mode: 'trigger' });
    store().setSelectedCueIds([cueId]);
  });

  it('gives the selected trigger cue the address of a click, not of a release', () => {
    hear(CLICK, '0');
    expect(store().cues[cueId].oscAddress).toBe('');
    hear(CLICK, '1');
    expect(store().cues[cueId].oscAddress).toBe(CLICK);
    expect(monitorLines).toEqual([]); // the monitor is not shown
  });

  it('writes the monitor line whether or not the cue can learn', () => {
    showMonitor();
    hear(CLICK, '1');
    expect(store().cues[cueId].oscAddress).toBe(CLICK);
    store().setAutoTrigger(false);
    hear('/composition/master', '0.5');
    expect(monitorLines).toEqual([`← 10.0.0.9:7000 ${CLICK} 1`, '← 10.0.0.9:7000 /composition/master 0.5']);
  });

  it('keeps writing the monitor when learning throws', () => {
    showMonitor();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    hear(CLICK, '1', {
      recordIncomingOsc: () => {
        throw new Error('learn broke');
      },
    });
    expect(consoleError).toHaveBeenCalledTimes(1);
    consoleError.mockRestore();
    expect(monitorLines).toEqual([`← 10.0.0.9:7000 ${CLICK} 1`]);
  });

  it.each([null, 'text', { args: ['1'] }, { address: 7 }])('ignores the payload %j', (payload) => {
    showMonitor();
    routeOscIn(payload, target(), createMonitorFilter(() => 0));
    expect(store().cues[cueId].oscAddress).toBe('');
    expect(monitorLines).toEqual([]);
  });
});
