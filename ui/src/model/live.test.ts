import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStore, recordingBackend, store } from '../store/testKit';
import { setBackend } from './backend';
import { queueOsc, sendOsc } from './live';

type Sent = { host: string; port: number; address: string; args: { value: unknown }[] };
let sent: Sent[];

beforeEach(() => {
  vi.useFakeTimers();
  freshStore();
  sent = [];
  setBackend(
    recordingBackend(async (cmd, args) => {
      if (cmd === 'osc_send') sent.push(args as unknown as Sent);
      return 0;
    }),
  );
});

afterEach(() => {
  vi.useRealTimers();
});

describe('queueOsc', () => {
  it('sends at once without coalescing', () => {
    queueOsc(' 10.0.0.5 ', '7000', '/a', [{ type: 'int', value: 1 }]);
    expect(sent).toEqual([{ host: '10.0.0.5', port: 7000, address: '/a', args: [{ type: 'int', value: 1 }] }]);
  });

  it('sends a continuously moved value about 30 times a second, always the latest', async () => {
    for (let i = 0; i < 100; i += 1) {
      queueOsc('h', 7000, '/fader', [{ type: 'float', value: i }], true);
      queueOsc('h', 7000, '/other', [{ type: 'float', value: -i }], true);
      await vi.advanceTimersByTimeAsync(1);
    }
    await vi.advanceTimersByTimeAsync(100);
    const fader = sent.filter((m) => m.address === '/fader');
    const other = sent.filter((m) => m.address === '/other');
    expect(fader.length).toBeGreaterThanOrEqual(3);
    expect(fader.length).toBeLessThanOrEqual(4);
    expect(fader[fader.length - 1].args[0].value).toBe(99);
    expect(other[other.length - 1].args[0].value).toBe(-99);
  });
});

describe('sendOsc', () => {
  it('logs twenty failures within one second as one line and never throws', async () => {
    setBackend(
      recordingBackend(async () => {
        throw 'OSC port 0 is not valid';
      }),
    );
    for (let i = 0; i < 20; i += 1) {
      await sendOsc('h', 0, '/a', []);
      vi.advanceTimersByTime(50);
    }
    await vi.advanceTimersByTimeAsync(400);
    const lines = store().oscLog.filter((e) => e.dir === '!');
    expect(lines.map((e) => e.msg)).toEqual(['OSC → h:0 /a: OSC port 0 is not valid']);
  });
});
