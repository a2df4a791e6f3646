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

  it('subscribes the named backup events and the clock events with their payloads', async () => {
    const { host, emit } = fakeHost();
    const b = attachedTo(host);
    const seen: unknown[] = [];
    await b.onBackupEvent('backup-show', (p) => seen.push(['show', p]));
    await b.onClockCues((p) => seen.push(['cues', p]));
    await b.onTick((p) => seen.push(['tick', p]));
    emit('backup-show', { sh: 'ab' });
    emit('backup-peers', []);
    emit('clock-cues', { ids: ['c1'] });
    emit('timecode-tick', { total_frames: 3 });
    expect(seen).toEqual([
      ['show', { sh: 'ab' }],
      ['cues', { ids: ['c1'] }],
      ['tick', { total_frames: 3 }],
    ]);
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

describe('bridge coercions of the command arguments', () => {
  // What the back end's strict readers receive for the values the interface passes.
  const cases: Array<[string, (b: Bridge) => Promise<unknown>, string, unknown]> = [
    ['oscSend trims the host and truncates a text port', (b) => b.oscSend('  10.0.0.5 ', '7000.9', '/a'), 'osc_send', { host: '10.0.0.5', port: 7000, address: '/a', args: [] }],
    ['oscResListen of garbage', (b) => b.oscResListen('x'), 'osc_res_listen', { port: 0 }],
    ['oscDiscover texts and numbers', (b) => b.oscDiscover([1, '10.0.0.2'], ['7000', 7001]), 'osc_discover', { hosts: ['1', '10.0.0.2'], ports: [7000, 7001] }],
    ['midiInject on no port', (b) => b.midiInject('', new Set([144, 60, 1])), 'midi_inject', { port: 'test', bytes: [144, 60, 1] }],
    ['bpmLinkState of nothing', (b) => b.bpmLinkState(undefined), 'bpm_link_state', { json: '{}' }],
    ['tcSeek rounds and scrubs by default', (b) => b.tcSeek(10), 'tc_seek', { frame: 10, scrub: true }],
    ['tcSeek without scrub', (b) => b.tcSeek(10.6, { scrub: false }), 'tc_seek', { frame: 11, scrub: false }],
    ['tcSeek with a falsy scrub that is not false', (b) => b.tcSeek(3, { scrub: 0 }), 'tc_seek', { frame: 3, scrub: true }],
    ['tcSeek before the start', (b) => b.tcSeek(-5), 'tc_seek', { frame: 0, scrub: true }],
    ['tcSeek of garbage', (b) => b.tcSeek('soon'), 'tc_seek', { frame: 0, scrub: true }],
    ['tcSetFps of a fraction', (b) => b.tcSetFps(29.97), 'tc_set_fps', { fps: 30 }],
    ['tcSetFps of zero', (b) => b.tcSetFps(0), 'tc_set_fps', { fps: 1 }],
    ['tcSetFps of garbage', (b) => b.tcSetFps('fast'), 'tc_set_fps', { fps: 30 }],
    ['tcSetOffset negative', (b) => b.tcSetOffset(-3), 'tc_set_offset', { frames: 0 }],
    ['ltcSetComp of garbage', (b) => b.ltcSetComp('x'), 'ltc_set_comp', { ms: 0 }],
    ['audioWave columns', (b) => b.audioWave('a', 0, 1, 0.2), 'audio_wave', { id: 'a', t0: 0, t1: 1, cols: 1 }],
    ['audioAnalyze default peaks', (b) => b.audioAnalyze('a'), 'audio_analyze', { id: 'a', peaks: 1600 }],
    ['schedForget of a set', (b) => b.schedForget(new Set(['c1'])), 'sched_forget', { ids: ['c1'] }],
    ['schedPrefire of nothing', (b) => b.schedPrefire(undefined), 'sched_prefire', { ids: [] }],
    ['sessionPutLight keeps nothing', (b) => b.sessionPutLight('{}'), 'session_put_light', { light: '{}', keep: [] }],
    ['backupSetFolder of nothing', (b) => b.backupSetFolder(''), 'backup_set_folder', { folder: null }],
    ['backupApplied texts', (b) => b.backupApplied(7, undefined), 'backup_applied', { sh: '7', from: '' }],
    ['scopeSet', (b) => b.scopeSet(1, 'In', 2), 'scope_set', { on: true, device: 'In', channel: '2' }],
  ];
  it.each(cases)('%s', async (_name, use, cmd, args) => {
    const { host, calls } = fakeHost();
    await use(attachedTo(host));
    expect(calls).toEqual([{ cmd, args: [args] }]);
  });

  it('turns every kind of byte reply of audio_wave into bytes, an empty one into null', async () => {
    const buffer = new Uint8Array([9, 1, 2, 3]).buffer;
    const replies: Array<[unknown, number[] | null]> = [
      [new Uint8Array([1, 2]).buffer, [1, 2]],
      [[3, 4], [3, 4]],
      [new Uint8Array(buffer, 1, 2), [1, 2]],
      [new ArrayBuffer(0), null],
      [[], null],
      ['bytes', null],
    ];
    for (const [reply, expected] of replies) {
      const b = attachedTo(fakeHost({ audio_wave: reply }).host);
      const bytes = await b.audioWave('a', 0, 1, 10);
      expect(bytes === null ? null : Array.from(bytes)).toEqual(expected);
    }
  });
});

describe('bridge without a back end', () => {
  const offline = () => createBridge({ findHost: () => null, sleep: async () => {} });

  it('answers the fixed fallbacks', async () => {
    const b = offline();
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    expect(await b.oscSend(' 10.0.0.5 ', 7000, '/a', [{ type: 'int', value: 1 }])).toBe(1);
    expect(log).toHaveBeenCalledWith('[mock OSC →]', '10.0.0.5:7000', '/a', [{ type: 'int', value: 1 }]);
    log.mockRestore();
    expect(await b.oscStatus()).toEqual([0, null, 0]);
    expect(await b.midiList()).toEqual({ ports: [], open: [] });
    expect(await b.webListIps()).toEqual([{ name: 'local', ip: '127.0.0.1' }]);
    expect(await b.autosaveFlush()).toBe(true);
    expect(await b.audioPut(new Uint8Array(4))).toBe(null);
    await expect(b.ltcSetSchedule({})).rejects.toMatch(/desktop application/);
    await expect(b.ltcPatchSchedule({})).rejects.toMatch(/desktop application/);
    await expect(b.touchoscRead('/x')).rejects.toBe('no app');
    await expect(b.saveProjectFile('/x', '{}')).rejects.toBe('not in desktop app');
  });

  it('runs a preview clock at the project rate', async () => {
    const frames: Array<(now: number) => void> = [];
    const b = createBridge({
      findHost: () => null,
      sleep: async () => {},
      requestFrame: (callback) => frames.push(callback),
      now: () => 0,
    });
    const ticks: Array<{ total_frames: number; running: boolean; timecode: { frames: number; seconds: number } }> = [];
    await b.onTick((tick) => ticks.push(tick as (typeof ticks)[number]));
    await b.tcSetFps(25);
    await b.tcSeek(-5);
    expect(ticks.at(-1)?.total_frames).toBe(0);
    await b.tcStart();
    // One second in uneven animation frames: 25 frames, no more, no fewer.
    for (const now of [16.7, 333, 500, 999.99, 1000]) frames.shift()?.(now);
    expect(ticks.at(-1)).toMatchObject({ total_frames: 25, running: true, timecode: { seconds: 1, frames: 0 } });
    await b.tcStop();
    frames.shift()?.(1100);
    expect(frames).toEqual([]);
    expect(ticks.at(-1)?.total_frames).toBe(25);
  });
});

describe('audioPut', () => {
  const MiB = 1024 * 1024;

  it('sends 20 MiB as slices of 8, 8 and 4 MiB tagged with the upload', async () => {
    const { host, calls } = fakeHost({ audio_begin: 7, audio_end: 'aud-1' });
    const bytes = new Uint8Array(20 * MiB);
    bytes[8 * MiB] = 42;
    expect(await attachedTo(host).audioPut(bytes, '')).toBe('aud-1');
    expect(calls.map((c) => c.cmd)).toEqual(['audio_begin', 'audio_chunk', 'audio_chunk', 'audio_chunk', 'audio_end']);
    expect(calls[0].args).toEqual([{ mime: 'application/octet-stream', size: 20 * MiB }]);
    const chunks = calls.filter((c) => c.cmd === 'audio_chunk');
    expect(chunks.map((c) => (c.args[0] as Uint8Array).byteLength)).toEqual([8 * MiB, 8 * MiB, 4 * MiB]);
    expect((chunks[1].args[0] as Uint8Array)[0]).toBe(42);
    expect(chunks.every((c) => (c.args[1] as { headers: Record<string, string> }).headers['x-upload'] === '7')).toBe(true);
    expect(calls[4].args).toEqual([{ upload: 7, size: 20 * MiB }]);
  });

  it('aborts on a failed slice and rejects with that failure', async () => {
    const { host, calls } = fakeHost({ audio_begin: 'u1' });
    let chunk = 0;
    const invoke = host.invoke;
    host.invoke = async (cmd, ...rest) => {
      if (cmd === 'audio_chunk' && ++chunk === 2) {
        calls.push({ cmd, args: rest });
        throw 'disk full';
      }
      if (cmd === 'audio_abort') {
        calls.push({ cmd, args: rest });
        throw 'no such upload';
      }
      return invoke(cmd, ...rest);
    };
    await expect(attachedTo(host).audioPut(new Uint8Array(20 * MiB).buffer, 'audio/wav')).rejects.toBe('disk full');
    expect(calls.map((c) => c.cmd)).toEqual(['audio_begin', 'audio_chunk', 'audio_chunk', 'audio_abort']);
    expect(calls[3].args).toEqual([{ upload: 'u1' }]);
  });

  it('rejects at once when the upload cannot begin', async () => {
    const { host, calls } = fakeHost({}, { audio_begin: 'too big' });
    await expect(attachedTo(host).audioPut(new Uint8Array(1))).rejects.toBe('too big');
    expect(calls.map((c) => c.cmd)).toEqual(['audio_begin']);
  });

  it('audioGet reads the info first and gives null for unknown audio', async () => {
    const { host, calls } = fakeHost({ audio_info: { mime: 'audio/wav', size: 3 }, audio_get: [1, 2, 3] });
    expect(await attachedTo(host).audioGet('a')).toEqual({ bytes: [1, 2, 3], mime: 'audio/wav', size: 3 });
    expect(calls.map((c) => c.cmd)).toEqual(['audio_info', 'audio_get']);
    expect(await attachedTo(fakeHost().host).audioGet('b')).toBe(null);
  });
});
