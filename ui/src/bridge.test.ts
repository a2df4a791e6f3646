import { describe, expect, it, vi } from 'vitest';
import {
  ATTACH_RETRIES,
  ATTACH_RETRY_MS,
  NO_BACK_END,
  coerce,
  createBridge,
  type Bridge,
} from './bridge';
import type { OrvHost } from './host';

type Invocation = { cmd: string; args: unknown[] };

/** A host whose replies are set per command; an Error or a string under `failures` rejects. */
function fakeHost(replies: Record<string, unknown> = {}, failures: Record<string, unknown> = {}) {
  const calls: Invocation[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const host: OrvHost = {
    label: 'main',
    invoke: async (cmd, ...args) => {
      calls.push({ cmd, args });
      if (cmd in failures) throw failures[cmd];
      return replies[cmd] ?? null;
    },
    listen: async (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  const emit = (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload));
  return { host, calls, emit };
}

const attachedTo = (host: OrvHost) => createBridge({ findHost: () => host, sleep: async () => {} });

describe('coerce', () => {
  // The back end's JSON readers are strict: a port must be an integer, a path a string.
  it.each([
    ['int of a text with a fraction', coerce.int('7000.9'), 7000],
    ['int of a negative fraction', coerce.int(-2.7), -2],
    ['int of garbage', coerce.int('port'), 0],
    ['int past 32 bits', coerce.int(2 ** 32 + 5), 5],
    ['num of a text', coerce.num(' 12.5 '), 12.5],
    ['text of nothing', coerce.text(undefined), ''],
    ['text of null', coerce.text(null), ''],
    ['text of zero', coerce.text(0), '0'],
    ['flag of an empty text', coerce.flag(''), false],
    ['flag of a text', coerce.flag('0'), true],
    ['list of nothing', coerce.list(undefined), []],
    ['list of a set', coerce.list(new Set(['a', 'b'])), ['a', 'b']],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toEqual(expected);
  });

  it('list makes a fresh array', () => {
    const ids = ['a'];
    expect(coerce.list(ids)).not.toBe(ids);
  });
});

describe('bridge argument objects', () => {
  const cases: Array<[string, (b: Bridge) => Promise<unknown>, string, unknown[]]> = [
    ['miniToggle() toggles', (b) => b.miniToggle(), 'mini_toggle', [{ show: null }]],
    ['miniToggle(null) toggles', (b) => b.miniToggle(null), 'mini_toggle', [{ show: null }]],
    ['miniToggle(0) closes', (b) => b.miniToggle(0), 'mini_toggle', [{ show: false }]],
    ['miniToggle("yes") opens', (b) => b.miniToggle('yes'), 'mini_toggle', [{ show: true }]],
    ['miniSetState of text', (b) => b.miniSetState('{"a":1}'), 'mini_set_state', [{ json: '{"a":1}' }]],
    ['miniSetState of nothing', (b) => b.miniSetState(undefined), 'mini_set_state', [{ json: '' }]],
    ['miniSetState of a number', (b) => b.miniSetState(42), 'mini_set_state', [{ json: '42' }]],
    ['setUiStrings', (b) => b.setUiStrings({ 'native.cancel': 'Annuler' }), 'set_ui_strings', [{ strings: { 'native.cancel': 'Annuler' } }]],
    ['revealInFinder', (b) => b.revealInFinder('/shows/a.orvl'), 'reveal_in_finder', [{ path: '/shows/a.orvl' }]],
    ['quitAck', (b) => b.quitAck(), 'quit_ack', []],
    ['confirmQuit', (b) => b.confirmQuit(), 'confirm_quit', []],
    ['miniIsOpen', (b) => b.miniIsOpen(), 'mini_is_open', []],
    ['sessionGetLight', (b) => b.sessionGetLight(), 'session_get_light', []],
    ['call passes args and headers on', (b) => b.call('audio_chunk', new Uint8Array([1, 2]), { headers: { 'x-upload': '7' } }), 'audio_chunk', [new Uint8Array([1, 2]), { headers: { 'x-upload': '7' } }]],
  ];
  it.each(cases)('%s', async (_name, use, cmd, args) => {
    const { host, calls } = fakeHost();
    await use(attachedTo(host));
    expect(calls).toEqual([{ cmd, args }]);
  });
});

describe('bridge replies and failures', () => {
  it('passes replies on, confirmQuit reporting only that the call went through', async () => {
    const { host } = fakeHost({
      mini_toggle: true,
      mini_is_open: true,
      session_get_light: { light: 1 },
      confirm_quit: null,
    });
    const b = attachedTo(host);
    expect(await b.miniToggle(null)).toBe(true);
    expect(await b.miniIsOpen()).toBe(true);
    expect(await b.sessionGetLight()).toEqual({ light: 1 });
    expect(await b.confirmQuit()).toBe(true);
    expect(await b.call('anything', {})).toBe(null);
  });

  // "quiet" methods swallow the failure and answer their fallback; the others pass the back
  // end's text on, unwrapped.
  const failing: Array<[string, (b: Bridge) => Promise<unknown>, 'quiet' | 'rejects', unknown]> = [
    ['mini_toggle', (b) => b.miniToggle(null), 'rejects', 'boom'],
    ['session_get_light', (b) => b.sessionGetLight(), 'rejects', 'boom'],
    ['anything', (b) => b.call('anything'), 'rejects', 'boom'],
    ['mini_is_open', (b) => b.miniIsOpen(), 'quiet', false],
    ['confirm_quit', (b) => b.confirmQuit(), 'quiet', false],
    ['quit_ack', (b) => b.quitAck(), 'quiet', undefined],
    ['mini_set_state', (b) => b.miniSetState('{}'), 'quiet', undefined],
    ['reveal_in_finder', (b) => b.revealInFinder('/x'), 'quiet', undefined],
    ['set_ui_strings', (b) => b.setUiStrings({}), 'quiet', undefined],
  ];
  it.each(failing)('%s failing: %s', async (cmd, use, behaviour, expected) => {
    for (const thrown of ['boom', new Error('boom')]) {
      const b = attachedTo(fakeHost({}, { [cmd]: thrown }).host);
      if (behaviour === 'rejects') await expect(use(b)).rejects.toBe(expected);
      else await expect(use(b)).resolves.toBe(expected);
    }
  });
});

describe('bridge events', () => {
  it('hands onMiniWindow a flag and stops after unlisten', async () => {
    const { host, emit } = fakeHost();
    const b = attachedTo(host);
    const seen: boolean[] = [];
    const stop = await b.onMiniWindow((open) => seen.push(open));
    emit('mini-window', true);
    emit('mini-window', false);
    emit('mini-window', 'yes');
    stop();
    emit('mini-window', true);
    expect(seen).toEqual([true, false, true]);
  });

  it('passes the payload of any event unchanged through listen', async () => {
    const { host, emit } = fakeHost();
    const handler = vi.fn();
    await attachedTo(host).listen('quit-requested', handler);
    emit('quit-requested', { why: 'close' });
    expect(handler).toHaveBeenCalledWith({ why: 'close' });
  });

  it('rejects when the subscription itself fails', async () => {
    const { host } = fakeHost();
    host.listen = async () => {
      throw 'event not allowed';
    };
    await expect(attachedTo(host).onMiniWindow(() => {})).rejects.toBe('event not allowed');
  });
});

describe('bridge attach', () => {
  /** A clock for the retries: each sleep resolves when the test says so. */
  function steppedSleep() {
    const waits: Array<{ ms: number; wake: () => void }> = [];
    const sleep = (ms: number) => new Promise<void>((wake) => waits.push({ ms, wake }));
    // Lets the retry loop reach its next sleep, then ends that sleep.
    const step = async () => {
      for (let i = 0; i < 50 && waits.length === 0; i += 1) await Promise.resolve();
      const next = waits.shift();
      if (!next) throw new Error('the bridge stopped retrying');
      next.wake();
    };
    return { sleep, waits, step };
  }

  it('without a back end gives up after the retries and answers the fallbacks', async () => {
    const sleeps: number[] = [];
    const findHost = vi.fn(() => null);
    const b = createBridge({ findHost, sleep: async (ms) => void sleeps.push(ms) });
    expect(await b.whenReady()).toBe(false);
    expect(sleeps).toEqual(Array(ATTACH_RETRIES).fill(ATTACH_RETRY_MS));
    expect(b.isDesktop).toBe(false);

    expect(await b.miniToggle(null)).toBe(false);
    expect(await b.miniIsOpen()).toBe(false);
    expect(await b.confirmQuit()).toBe(false);
    expect(await b.sessionGetLight()).toBe(null);
    expect(await b.quitAck()).toBeUndefined();
    await expect(b.call('anything')).rejects.toBe(NO_BACK_END);
    const handler = vi.fn();
    const stop = await b.onMiniWindow(handler);
    expect(() => stop()).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
  });

  it('attaches to a host that appears during the retries; calls made before wait for it', async () => {
    const { sleep, waits, step } = steppedSleep();
    const { host, calls } = fakeHost({ mini_is_open: true });
    let present: OrvHost | null = null;
    const b = createBridge({ findHost: () => present, sleep });

    const early = b.miniIsOpen();
    for (let i = 0; i < 5; i += 1) await step();
    expect(b.isDesktop).toBe(false);
    expect(calls).toEqual([]);

    present = host;
    await step();
    expect(await early).toBe(true);
    await Promise.resolve();
    expect(b.isDesktop).toBe(true);
    expect(calls.map((c) => c.cmd)).toEqual(['mini_is_open']);
    expect(waits).toEqual([]);
  });

  it('attaches to a host that appears after the last retry on the next whenReady', async () => {
    let present: OrvHost | null = null;
    const b = createBridge({ findHost: () => present, sleep: async () => {} });
    expect(await b.whenReady()).toBe(false);
    present = fakeHost().host;
    expect(await b.whenReady()).toBe(true);
    expect(b.isDesktop).toBe(true);
  });

  it('keeps retrying when looking the host up throws', async () => {
    let attempts = 0;
    const { host } = fakeHost();
    const b = createBridge({
      findHost: () => {
        attempts += 1;
        if (attempts < 3) throw new Error('not yet');
        return host;
      },
      sleep: async () => {},
    });
    expect(await b.whenReady()).toBe(true);
  });
});
