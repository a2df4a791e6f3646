// The schedule compiler and its pushes. The golden documents under golden/ are what the C++
// readers are tested against (tests/unit/schedule_golden_test.cpp): regenerate them with
// ORV_UPDATE_GOLDEN=1 npx vitest run tests/compiler.test.ts after a deliberate change.
import { readFileSync, writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { buildNativeSchedule, natItemsFor } from '../src/compiler/build';
import { NativePush, PushTrigger, type PushSource, type ScheduleBackend } from '../src/compiler/push';
import type { SchedPatch, Schedule } from '../src/compiler/types';
import type { Clip, Cue } from '../src/model/types';
import { badValuesShow, basicShow, clip, cue, folder, int, out, show } from './fixtures/shows';

const GOLDEN = new URL('./golden/', import.meta.url);
const UPDATE = process.env.ORV_UPDATE_GOLDEN === '1';

function golden(name: string, document: unknown): void {
  const text = JSON.stringify(document, null, 2) + '\n';
  const file = new URL(name, GOLDEN);
  if (UPDATE) writeFileSync(file, text);
  expect(JSON.parse(text)).toEqual(JSON.parse(readFileSync(file, 'utf8')));
}

type Sent = { cmd: 'set'; doc: Schedule } | { cmd: 'patch'; doc: SchedPatch } | { cmd: 'clear' };

/** A back end that records every push; `refuse` names the commands that fail. */
function recordingBackend(refuse: { set?: boolean; patch?: boolean } = {}) {
  const sent: Sent[] = [];
  const backend: ScheduleBackend = {
    isDesktop: () => true,
    setSchedule: async (doc) => {
      sent.push({ cmd: 'set', doc: JSON.parse(JSON.stringify(doc)) });
      if (refuse.set) throw 'invalid args `schedule`';
    },
    patchSchedule: async (doc) => {
      sent.push({ cmd: 'patch', doc: JSON.parse(JSON.stringify(doc)) });
      if (refuse.patch) throw 'base';
    },
    clearSchedule: async () => void sent.push({ cmd: 'clear' }),
  };
  return { sent, backend };
}

function pusher(initial: PushSource, refuse: { set?: boolean; patch?: boolean } = {}) {
  let state = initial;
  const log: string[] = [];
  const { sent, backend } = recordingBackend(refuse);
  const push = new NativePush({
    getState: () => state,
    backend,
    log: (dir, msg) => log.push(`${dir} ${msg}`),
    muted: new Set(),
    prefireCandidates: new Set(),
    gen: 'golden',
  });
  const update = (change: (s: PushSource) => PushSource) => (state = change(state));
  return { push, sent, log, update, state: () => state };
}

/** Every frame, length and ord in a schedule document, for the whole-number check. */
function wholeNumberFields(doc: Schedule | SchedPatch): number[] {
  const values: number[] = [];
  for (const f of doc.folders) {
    values.push(f.offset);
    for (const item of [...f.clips, ...f.holds, ...f.ramps, ...f.follows]) values.push(item.frame, item.dur, item.ord);
  }
  return values;
}

const moveClip = (id: string, startFrame: number) => (s: PushSource) => ({
  ...s,
  clips: { ...s.clips, [id]: { ...s.clips[id], startFrame } },
});

describe('golden schedule documents', () => {
  it('a full set of the basic show, then a patch that moves one clip and drops a disabled one', async () => {
    const p = pusher(basicShow());
    await p.push.pushNative();
    p.update(moveClip('c2', 45));
    p.update((s) => ({ ...s, cues: { ...s.cues, level: { ...s.cues.level, enabled: false } } }));
    await p.push.pushNative();
    expect(p.sent.map((s) => s.cmd)).toEqual(['set', 'patch']);
    const set = p.sent[0] as { doc: Schedule };
    const patch = p.sent[1] as { doc: SchedPatch };
    golden('schedule-basic.json', set.doc);
    golden('patch-basic.json', patch.doc);
    expect(patch.doc).toMatchObject({ gen: 'golden', base: 1, seq: 2 });
    // Every folder is listed, the unchanged one empty.
    expect(patch.doc.folders.map((f) => [f.id, f.clips.map((c) => c.id), f.remove])).toEqual([
      ['fA', ['c2'], ['c:l1']],
      ['fB', [], []],
    ]);
  });

  it('one bad value no longer makes the back end refuse the whole schedule', async () => {
    const p = pusher(badValuesShow());
    await p.push.pushNative();
    const set = p.sent[0] as { doc: Schedule };
    golden('schedule-bad-values.json', set.doc);
    const [bad] = set.doc.folders[0].clips.filter((c) => c.id === 'bad');
    expect(bad).toMatchObject({ frame: 0, dur: 1 });
    expect(bad.msgs[0].args).toEqual([int(2147483647), int(-2147483648), { type: 'float', value: 0 }, int(1)]);
    // The offending cue is named in the OSC log as a warning, once per build of its clip.
    expect(p.log).toHaveLength(1);
    expect(p.log[0]).toMatch(/^! Cue "huge"/);
    await p.push.pushNative();
    expect(p.log).toHaveLength(1);
  });

  it('never writes a fractional frame', async () => {
    for (const show of [basicShow(), badValuesShow()]) {
      const p = pusher(show);
      await p.push.pushNative();
      p.update(moveClip(Object.keys(p.state().clips)[0], 12.5));
      await p.push.pushNative();
      for (const sent of p.sent) {
        if (sent.cmd === 'clear') continue;
        expect(wholeNumberFields(sent.doc).every(Number.isInteger)).toBe(true);
      }
    }
  });
});

describe('compiled items', () => {
  const outs = [out('o1', '10.0.0.5', 7000)];
  const f = folder('f', ['V1']);

  it.each([
    ['hold without up arguments releases with int 0', {}, [int(1)], [int(0)]],
    ['the clip up arguments win over the cue', { upArgs: [int(5)] }, [int(1)], [int(5)]],
    ['the clip down arguments win over the cue', { args: [int(9)] }, [int(9)], [int(0)]],
  ])('%s', (_name, clipExtra, down, up) => {
    const hold = cue('h', '/composition/layers/1/clips/1/connect', { mode: 'hold', upArgs: [] });
    const items = natItemsFor(clip('x', 'h', 'f', 'V1', 10, 20, clipExtra), hold, outs, 30, 0);
    expect(items.hold?.down.map((m) => m.args)).toEqual([down]);
    expect(items.hold?.up.map((m) => m.args)).toEqual([up]);
  });

  it('a float cue whose clip has no keyframes sends its value once, normalised', () => {
    const fader = cue('v', '/composition/layers/1/video/opacity', { mode: 'float', args: [{ type: 'float', value: 0.5 }] });
    const items = natItemsFor(clip('x', 'v', 'f', 'V1', 10, 20), fader, outs, 30, 0);
    expect(items.ramp).toBeNull();
    expect(items.clip?.msgs).toEqual([{ host: '10.0.0.5', port: 7000, address: fader.oscAddress, args: [{ type: 'float', value: 0.5 }] }]);
  });

  it('follows a group column per layer: group-relative with a base, absolute behind a gate', () => {
    const schedule = buildNativeSchedule(basicShow());
    const follows = schedule.folders[0].follows.filter((x) => x.src === 'g1');
    expect(follows.map((x) => [x.id, x.base, x.gate, x.group, x.clip, x.dur, x.cueDur, x.exact])).toEqual([
      ['g1#g1', '/composition/groups/2/layers/1/clips/4', false, 2, 4, 180, 90, true],
      ['g1#3', '', true, 2, 4, 180, 90, false],
    ]);
  });

  it('orders clips at one frame by lane, a clip marked after behind all lanes', () => {
    const schedule = buildNativeSchedule(basicShow());
    expect(schedule.folders[0].clips.filter((c) => c.frame === 30).map((c) => [c.id, c.ord])).toEqual([
      ['c1', 0],
      ['c2', 1],
      ['c3', 100000],
    ]);
  });

  it('a trigger cue without a connected OSC Out still yields its item, without messages', () => {
    const items = natItemsFor(clip('x', 'c', 'f', 'V1', 0, 5), cue('c', '/a/connect', { oscOutId: 'gone' }), [out('o', 'h', 1, false)], 30, 0);
    expect(items.clip?.msgs).toEqual([]);
    expect(f.id).toBe('f');
  });
});

describe('pushing', () => {
  it('adding a folder forces a full set', async () => {
    const p = pusher(basicShow());
    await p.push.pushNative();
    p.update((s) => ({ ...s, folders: [...s.folders, folder('fC', ['V1'])] }));
    await p.push.pushNative();
    expect(p.sent.map((s) => s.cmd)).toEqual(['set', 'set']);
    expect((p.sent[1] as { doc: Schedule }).doc.seq).toBe(2);
  });

  it('sends nothing when nothing changed', async () => {
    const p = pusher(basicShow());
    await p.push.pushNative();
    await p.push.pushNative();
    expect(p.sent).toHaveLength(1);
    expect(p.push.on).toBe(true);
  });

  it('a refused patch is followed in the same push by a full set with the next seq', async () => {
    const p = pusher(basicShow(), { patch: true });
    await p.push.pushNative();
    p.update(moveClip('c1', 31));
    await p.push.pushNative();
    expect(p.sent.map((s) => [s.cmd, 'doc' in s ? s.doc.seq : null])).toEqual([
      ['set', 1],
      ['patch', 2],
      ['set', 3],
    ]);
    expect(p.push.on).toBe(true);
  });

  it('a refused full set clears the back end and leaves the firing to the interface', async () => {
    const p = pusher(basicShow(), { set: true });
    expect(await p.push.pushNative()).toBeNull();
    expect(p.sent.map((s) => s.cmd)).toEqual(['set', 'clear']);
    expect(p.push.on).toBe(false);
  });

  it('pushes one at a time, each with the state current at its start', async () => {
    let state: PushSource = basicShow();
    const events: string[] = [];
    let release = () => {};
    const backend: ScheduleBackend = {
      isDesktop: () => true,
      setSchedule: (doc) => {
        events.push(`set c1@${doc.folders[0].clips.find((c) => c.id === 'c1')?.frame}`);
        return new Promise((resolve) => (release = () => resolve(1)));
      },
      patchSchedule: async (doc) => void events.push(`patch ${doc.folders[0].clips.map((c) => `${c.id}@${c.frame}`)}`),
      clearSchedule: async () => void events.push('clear'),
    };
    const push = new NativePush({ getState: () => state, backend, log: () => {}, muted: new Set(), prefireCandidates: new Set() });
    const first = push.pushNative();
    await new Promise((resolve) => setTimeout(resolve, 0));
    state = moveClip('c1', 40)(state);
    const second = push.pushNative();
    await new Promise((resolve) => setTimeout(resolve, 0));
    // The second push waits for the back end's answer to the first.
    expect(events).toEqual(['set c1@30']);
    release();
    await Promise.all([first, second]);
    expect(events).toEqual(['set c1@30', 'patch c1@40']);
  });

  it('while recording live, an edit behind the playhead waits until recording stops', async () => {
    let state = {
      ...basicShow(),
      running: true,
      currentFrame: 300,
      midiRec: { armed: true, follow: false } as PushSource['midiRec'],
    };
    const armed: number[] = [];
    const { backend } = recordingBackend();
    const push = new NativePush({
      getState: () => state,
      backend,
      log: () => {},
      muted: new Set(),
      prefireCandidates: new Set(),
      setTimer: (_fn, ms) => armed.push(ms),
      clearTimer: () => {},
    });
    const tasks: Array<() => void> = [];
    const trigger = new PushTrigger(push, {
      muted: new Set(),
      prefireCandidates: new Set(),
      getState: () => state,
      queueTask: (fn) => tasks.push(fn),
    });
    const change = (next: typeof state) => {
      const prev = state;
      state = next;
      trigger.onChange(state, prev);
    };
    // c2 ends at frame 45, long before the playhead at 300.
    change({ ...state, clips: { ...state.clips, c2: { ...state.clips.c2, startFrame: 31 } } });
    tasks.shift()?.();
    expect(armed).toEqual([]);
    expect(push.deferred).toBe(true);
    change({ ...state, midiRec: { ...state.midiRec, armed: false } });
    expect(armed).toEqual([0]);
  });
});

/** Whether the number reaches the back end as a signed 64-bit integer: plain digits within range. */
function readsAsI64(value: number): boolean {
  const text = JSON.stringify(value);
  if (!/^-?\d+$/.test(text)) return false;
  const n = BigInt(text);
  return n >= -(2n ** 63n) && n < 2n ** 63n;
}

/** Every field the back end reads as i64, by name, from a schedule document. */
function i64Fields(doc: Schedule): Array<[string, number]> {
  const out: Array<[string, number]> = [
    ['catchUp', doc.catchUp],
    ['maxLate', doc.maxLate],
    ['strictTol', doc.strictTol],
  ];
  for (const f of doc.folders) {
    out.push([`${f.id} offset`, f.offset]);
    for (const item of [...f.clips, ...f.holds, ...f.ramps, ...f.follows]) {
      out.push([`${item.id} frame`, item.frame], [`${item.id} dur`, item.dur], [`${item.id} ord`, item.ord]);
      if ('cueDur' in item && item.cueDur !== undefined) out.push([`${item.id} cueDur`, item.cueDur]);
    }
  }
  return out;
}

describe('a huge finite frame, length, offset or rate made the back end refuse the whole schedule', () => {
  const connect = '/composition/layers/1/clips/1/connect';
  const column = '/composition/columns/2/connect';
  const hugeShow = (parts: { fps?: number; offset?: number; clip?: Partial<Clip>; cueExtra?: Partial<Cue> }) =>
    show({
      folders: [folder('f', ['V1'], parts.offset ?? 0)],
      cues: [
        cue('t', connect, parts.cueExtra),
        cue('h', connect, { mode: 'hold' }),
        cue('col', column),
      ],
      clips: [
        clip('x', 't', 'f', 'V1', 10, 20, parts.clip),
        clip('y', 'h', 'f', 'V1', 10, 20, parts.clip),
        clip('z', 'col', 'f', 'V1', 10, 20, { ...parts.clip, follow: true, followClips: [{ layer: 1, secs: 1e300 }] }),
      ],
      outs: [out('o1', '10.0.0.5', 7000)],
      fps: parts.fps ?? 30,
    });

  it.each([
    ['start frame 1e19', { clip: { startFrame: 1e19 } }],
    ['length 1e300', { clip: { durationFrames: 1e300 } }],
    ['offset 1e19', { offset: 1e19 }],
    ['rate 1e18', { fps: 1e18 }],
  ])('%s', async (_name, parts) => {
    const p = pusher(hugeShow(parts));
    await p.push.pushNative();
    const set = p.sent[0] as { doc: Schedule };
    const unreadable = i64Fields(set.doc).filter(([, v]) => !readsAsI64(v));
    expect(unreadable).toEqual([]);
    expect(set.doc.catchUp).toBeLessThanOrEqual(7200);
    expect(set.doc.maxLate).toBeGreaterThanOrEqual(1);
    expect(set.doc.maxLate).toBeLessThanOrEqual(72000);
    expect(set.doc.strictTol).toBeLessThanOrEqual(120);
  });

  it('clamps frames and lengths to the largest exact whole number and names the cue', async () => {
    const p = pusher(hugeShow({ clip: { startFrame: 1e19, durationFrames: 1e300 } }));
    await p.push.pushNative();
    const set = p.sent[0] as { doc: Schedule };
    const x = set.doc.folders[0].clips.find((c) => c.id === 'x');
    expect(x).toMatchObject({ frame: Number.MAX_SAFE_INTEGER, dur: Number.MAX_SAFE_INTEGER });
    expect(p.log[0]).toBe(
      '! Cue "t" /composition/layers/1/clips/1/connect: unusable value replaced ' +
        '(start frame 10000000000000000000 → 9007199254740991, length 1e+300 → 9007199254740991)',
    );
  });
});

describe('a start from a stop cost one more schedule push than a start from a pause', () => {
  it('playing the active folder sends nothing: it is named once among the preferred folders', async () => {
    const stopped = { ...basicShow(), playingFolderId: null };
    const p = pusher(stopped);
    await p.push.pushNative();
    p.update((s) => ({ ...s, playingFolderId: s.activeFolderId }));
    await p.push.pushNative();
    expect(p.sent).toHaveLength(1);
    // Another folder playing still reaches the back end, ahead of the active one.
    p.update((s) => ({ ...s, playingFolderId: s.folders.find((f) => f.id !== s.activeFolderId)!.id }));
    await p.push.pushNative();
    expect(p.sent.map((x) => x.cmd)).toEqual(['set', 'patch']);
    const patch = (p.sent[1] as { doc: SchedPatch }).doc;
    expect(patch.preferred).toEqual([p.state().playingFolderId, p.state().activeFolderId]);
  });
});

describe('two follow entries for one layer sent a patch on every push', () => {
  const groupShow = (followClips: Clip['followClips']) =>
    show({
      folders: [folder('f', ['V1'])],
      cues: [cue('col', '/composition/groups/2/columns/4/connect')],
      clips: [clip('g', 'col', 'f', 'V1', 0, 90, { follow: true, followClips })],
      outs: [out('o1', '10.0.0.5', 7000)],
    });

  it('gives each entry its own id, stable across pushes, so an unchanged show sends nothing', async () => {
    const p = pusher(
      groupShow([
        { layer: 1, secs: 3 },
        { layer: 1, secs: 4, mode: 'once' },
        { layer: 1, secs: 2, rel: true },
        { layer: 1, secs: 5, rel: true },
        { layer: 1, secs: 6 },
      ]),
    );
    await p.push.pushNative();
    const set = p.sent[0] as { doc: Schedule };
    expect(set.doc.folders[0].follows.map((f) => f.id)).toEqual(['g#1', 'g#1.2', 'g#g1', 'g#g1.2', 'g#1.3']);
    // A rebuilt clip (same values, new object) compiles to the same ids: a patch of just it.
    await p.push.pushNative();
    p.update((s) => ({ ...s, clips: { ...s.clips, g: { ...s.clips.g } } }));
    await p.push.pushNative();
    expect(p.sent.map((s) => s.cmd)).toEqual(['set', 'patch']);
    const patch = (p.sent[1] as { doc: SchedPatch }).doc;
    expect(patch.folders[0].remove).toEqual([]);
    expect(patch.folders[0].follows.map((f) => f.id)).toEqual(['g#1', 'g#1.2', 'g#g1', 'g#g1.2', 'g#1.3']);
  });

  // Takes seconds, and far more beside the suite's page builds: this tests the stack, not the time.
  it('about 200,000 follow entries on one clip compile without overflowing the stack', { timeout: 30000 }, async () => {
    const followClips = Array.from({ length: 200_000 }, (_, i) => ({ layer: (i % 999) + 1, secs: 1 + (i % 7) }));
    let accepted: Schedule | null = null;
    const push = new NativePush({
      getState: () => groupShow(followClips),
      backend: {
        isDesktop: () => true,
        setSchedule: async (doc) => void (accepted = doc),
        patchSchedule: async () => undefined,
        clearSchedule: async () => undefined,
      },
      log: () => {},
      muted: new Set(),
      prefireCandidates: new Set(),
    });
    expect(await push.pushNative()).not.toBeNull();
    const follows = (accepted as Schedule | null)?.folders[0].follows ?? [];
    expect(follows).toHaveLength(200_000);
    expect(new Set(follows.map((f) => f.id)).size).toBe(200_000);
    expect(follows[0].dur).toBe(7 * 30);
  });
});

describe('a show the compiler or the back end fails on kept the closed show firing', () => {
  type Failure = 'compile' | 'set throws' | 'set rejects';
  it.each<[Failure]>([['compile'], ['set throws'], ['set rejects']])(
    'after a failure to %s, the back end is cleared and the interface fires',
    async (failure) => {
      let state: PushSource = basicShow();
      const sent: string[] = [];
      let failing = false;
      const backend: ScheduleBackend = {
        isDesktop: () => true,
        setSchedule: (doc) => {
          sent.push(`set ${doc.folders.map((f) => f.id)}`);
          if (failing && failure === 'set throws') throw new Error('no such command');
          if (failing && failure === 'set rejects') return Promise.reject('invalid args `schedule`');
          return Promise.resolve(1);
        },
        patchSchedule: async () => {
          sent.push('patch');
          throw 'base';
        },
        clearSchedule: async () => void sent.push('clear'),
      };
      const log: string[] = [];
      const push = new NativePush({
        getState: () => state,
        backend,
        log: (dir, msg) => log.push(`${dir} ${msg}`),
        muted: new Set(),
        prefireCandidates: new Set(),
      });
      await push.pushNative();
      expect(push.on).toBe(true);

      // The next show: a new folder, and (for the compile case) a clip nothing can read.
      failing = true;
      const next = { ...basicShow(), folders: [folder('fNew', ['V1'])] };
      const broken = { ...next.clips.b1, folderId: 'fNew' } as Clip;
      if (failure === 'compile')
        Object.defineProperty(broken, 'startFrame', {
          enumerable: true,
          get: () => {
            throw new TypeError('unreadable start frame');
          },
        });
      state = { ...next, clips: { b1: broken } };
      expect(await push.pushNative()).toBeNull();
      expect(push.on).toBe(false);
      expect(sent.at(-1)).toBe('clear');
      if (failure === 'compile') {
        expect(sent).toEqual(['set fA,fB', 'clear']);
        expect(log.at(-1)).toMatch(/^! Schedule not sent.*unreadable start frame/);
      }

      // The next push that works makes the schedule live again.
      failing = false;
      state = next;
      expect(await push.pushNative()).not.toBeNull();
      expect(push.on).toBe(true);
    },
  );

  it.each([
    ['a number', 5],
    ['a text', 'x'],
    ['an object', { length: 1 }],
    ['true', true],
  ])('release arguments, clip arguments and extra messages given as %s compile to the defaults', (_name, bad) => {
    const outs = [out('o1', '10.0.0.5', 7000)];
    const address = '/composition/layers/1/clips/1/connect';
    const hold = cue('h', address, { mode: 'hold', upArgs: bad as never });
    const trigger = cue('t', address, { more: bad as never });
    const holdItems = natItemsFor(clip('x', 'h', 'f', 'V1', 0, 5, { args: bad as never, upArgs: bad as never }), hold, outs, 30, 0);
    expect(holdItems.hold?.down.map((m) => m.args)).toEqual([[int(1)]]);
    expect(holdItems.hold?.up.map((m) => m.args)).toEqual([[int(0)]]);
    const clipItems = natItemsFor(clip('y', 't', 'f', 'V1', 0, 5, { args: bad as never }), trigger, outs, 30, 0);
    expect(clipItems.clip?.msgs.map((m) => [m.address, m.args])).toEqual([[address, [int(1)]]]);
  });
});
