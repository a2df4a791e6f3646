import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clip as clipOf } from '../../tests/fixtures/shows';
import { makeCue } from '../model/constructors';
import { mutedClips } from '../model/live';
import type { Clip, Cue } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store';
import { pageClock } from './clock';
import { moveOffSharedLane } from './core-press';
import { pickRecLane } from './core-record';
import { readMidiRecPrefs } from '../model/helpers';
import { clearMidiKey, createMidiRec, midiKey, recOscInfo, savePrefs, type MidiRecSession } from './midiRec';
import { advance as advanceAt, cueOf, fakeRecBridge, recClips, startRecRig, stopRecRig } from './testRig';
import type { MidiInEvent } from './types';

const FPS = 30;
let mr: MidiRecSession;
let sent: { cmd: string; arg: unknown }[] = [];
let logs: { mark: string; msg: string }[] = [];

const { bridge: recorder } = fakeRecBridge({
  ports: ['Pad A', 'Pad B', 'Keys'],
  open: ['Pad A', 'Pad B'],
  onCommand: (cmd, arg) => void sent.push({ cmd, arg }),
});

function folderId(): string {
  return store().activeFolderId;
}

/** Show time moves with page time while "playing". */
function playAt(frame: number): void {
  useStore.setState({ running: true, transportMode: 'playing', playingFolderId: folderId(), currentFrame: frame });
}

const advance = (ms: number): void => advanceAt(ms, FPS);

function midi(kind: MidiInEvent['kind'], num: number, val = 100, extra: Partial<MidiInEvent> = {}): void {
  const s = store();
  mr.recMidi({
    kind,
    ch: 1,
    num,
    val,
    port: 'Pad A',
    frame: s.currentFrame,
    folder: s.running ? folderId() : null,
    running: s.running,
    t_ms: Date.now(),
    ...extra,
  });
}

function addCue(options: Partial<Cue>): Cue {
  const cue = { ...makeCue({ name: options.name, oscAddress: options.oscAddress ?? '' }), ...options } as Cue;
  const f = store().folders[0];
  useStore.setState({
    cues: Object.assign(Object.create(null), store().cues, { [cue.id]: cue }),
    folders: [{ ...f, children: [...f.children, cue.id] }],
  });
  return cue;
}

/** A hold cue of the show sending int 1 at the press. */
function addHoldCue(options: Partial<Cue>): Cue {
  return addCue({ mode: 'hold', args: [{ type: 'int', value: 1 }], ...options });
}

function addClip(cue: Cue, startFrame: number, track = 'old'): Clip {
  const clip = clipOf(`c${startFrame}`, cue.id, folderId(), track, startFrame, FPS, {
    color: cue.color,
    name: cue.name,
  });
  useStore.setState({ clips: Object.assign(Object.create(null), store().clips, { [clip.id]: clip }) });
  return clip;
}

function logLines(): string[] {
  return logs.map((e) => e.msg);
}

beforeEach(() => {
  freshStore();
  mr = startRecRig(recorder, 1_000_000);
  sent = [];
  logs = [];
  useStore.setState({ _pushOscLog: (mark: string, msg: string) => void logs.push({ mark, msg }) });
  mutedClips.clear();
  const prefs = { armed: false, midi: true, osc: true, replace: true, pad: 'auto' as const, fire: false };
  useStore.setState({ fps: FPS, midiRec: { ...store().midiRec, ...prefs } });
});

const actions = { fireCue: store().fireCue, _pushOscLog: store()._pushOscLog, _pushNative: store()._pushNative };

afterEach(() => {
  useStore.setState(actions);
  stopRecRig(mr);
});

describe('press and release without an answer from Resolume', () => {
  it.each([
    ['let go after 0.3 s: one-second Trigger clip', 300, 'trigger', FPS, 'time', true],
    ['held 0.6 s: Piano cue lasting the held time', 600, 'hold', 18, 'time', true],
    // Regression: the let-go did not match the press's folder and took the grown length.
    ['held 0.6 s on the internal clock, whose events name no folder', 600, 'hold', 18, 'time', false],
  ])('%s', (_name, heldMs, mode, frames, rule, named) => {
    playAt(300);
    mr.setRecArmed(true);
    const extra = named ? {} : { folder: null };
    midi('on', 36, 100, extra);
    advance(heldMs);
    midi('off', 36, 0, extra);
    advance(1000);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    expect(clips[0].startFrame).toBe(300);
    expect(clips[0].durationFrames).toBe(frames);
    expect(cueOf(clips[0]).mode).toBe(mode);
    expect(cueOf(clips[0]).midiKey).toBe('n:1:36');
    expect((clips[0].rec as { rule?: string }).rule).toBe(rule);
    const lane = store().folders[0].tracks.find((t) => t.id === clips[0].track);
    expect(lane).toMatchObject({ kind: 'rec', name: 'R1' });
  });
});

describe('duplicate filter', () => {
  const ev = (port: string, kind: MidiInEvent['kind'] = 'on'): MidiInEvent => ({
    kind,
    ch: 1,
    num: 60,
    val: 100,
    port,
  });
  it.each([
    ['a note repeated within 8 ms on one port', 'Pad A', 'Pad A', 'on', 5, true],
    ['a note repeated after 8 ms on one port', 'Pad A', 'Pad A', 'on', 12, false],
    ['a CC repeated within 8 ms on one port (knob steps are no bounce)', 'Pad A', 'Pad A', 'cc', 5, false],
    ['one note on two ports within 30 ms', 'Pad A', 'Pad B', 'on', 25, true],
    ['one note on two ports 40 ms apart', 'Pad A', 'Pad B', 'on', 40, false],
    ['ports named like object members stay apart from the filter itself', '__proto__', 'constructor', 'on', 10, true],
  ] as const)('%s', (_name, p1, p2, kind, gap, dup) => {
    expect(mr.isDuplicateMidi(ev(p1, kind), 1000)).toBe(false);
    expect(mr.isDuplicateMidi(ev(p2, kind), 1000 + gap)).toBe(dup);
  });

  it('records a note arriving twice on two ports once', () => {
    playAt(100);
    mr.setRecArmed(true);
    midi('on', 40);
    advance(10);
    midi('on', 40, 100, { port: 'Pad B' });
    advance(400);
    midi('off', 40, 0);
    advance(1000);
    expect(recClips()).toHaveLength(1);
  });
});

describe('backup follower', () => {
  const follower = { backupConfig: { enabled: true, follow: true }, backupStatus: { source: { name: 'Main' } } };

  it('refuses arming and says why', () => {
    useStore.setState(follower);
    mr.setRecArmed(true);
    expect(store().midiRec.armed).toBe(false);
    expect(logLines().filter((l) => l.includes('Main'))).toHaveLength(1);
  });

  it('logs refused presses at most every 4 s', () => {
    playAt(0);
    mr.setRecArmed(true);
    useStore.setState(follower);
    const before = logLines().length;
    for (const gap of [0, 1000, 2000, 1100, 500]) {
      advance(gap);
      midi('on', 50);
      midi('off', 50, 0);
    }
    expect(logLines().length - before).toBe(2);
    expect(recClips()).toHaveLength(0);
  });
});

describe('show stopped', () => {
  it('two presses of clips of one layer leave the later clip', () => {
    const a = addCue({ name: 'A', oscAddress: '/composition/layers/2/clips/1/connect', midiKey: 'n:1:60' });
    const b = addCue({ name: 'B', oscAddress: '/composition/layers/2/clips/3/connect', midiKey: 'n:1:61' });
    useStore.setState({ running: false, currentFrame: 90, folderPlayheads: Object.create(null) });
    mr.setRecArmed(true);
    midi('on', 60);
    advance(200);
    midi('off', 60, 0);
    advance(300);
    midi('on', 61);
    advance(200);
    midi('off', 61, 0);
    advance(4000);
    const clips = recClips();
    expect(clips.map((c) => c.cueId)).toEqual([b.id]);
    expect(clips[0].startFrame).toBe(90);
    expect(Object.values(store().cues).some((c) => c.id === a.id)).toBe(true);
    expect(store().midiRecInfo.count).toBe(1);
  });
});

describe('replace pass', () => {
  it('deletes reached old clips at once, later ones as the playhead arrives, keeps the rest on disarm', () => {
    const cue = addCue({ name: 'Pad', oscAddress: '/composition/layers/1/clips/1/connect', midiKey: 'n:1:70' });
    for (const f of [200, 290, 310, 330, 600]) addClip(cue, f);
    playAt(300);
    mr.setRecArmed(true);
    midi('on', 70);
    advance(100);
    midi('off', 70, 0);
    const starts = (): number[] =>
      Object.values(store().clips)
        .filter((c) => !c.recd)
        .map((c) => c.startFrame)
        .sort((x, y) => x - y);
    expect(starts()).toEqual([200, 310, 330, 600]);
    expect([...mutedClips].sort()).toEqual(['c310', 'c330', 'c600']);
    advance(500); // playhead 318
    expect(starts()).toEqual([200, 330, 600]);
    mr.setRecArmed(false);
    expect(starts()).toEqual([200, 330, 600]);
    expect(mutedClips.size).toBe(0);
  });

  it('keeps old clips with Overdub', () => {
    const cue = addCue({ name: 'Pad', oscAddress: '/composition/layers/1/clips/1/connect', midiKey: 'n:1:70' });
    addClip(cue, 305);
    useStore.setState({ midiRec: { ...store().midiRec, replace: false } });
    playAt(300);
    mr.setRecArmed(true);
    midi('on', 70);
    advance(1000);
    expect(Object.values(store().clips).some((c) => c.id === 'c305')).toBe(true);
    expect(mutedClips.size).toBe(0);
  });
});

describe('take', () => {
  it('one Ctrl+Z removes the whole take with its cues', () => {
    const cuesBefore = Object.keys(store().cues).length;
    playAt(100);
    mr.setRecArmed(true);
    for (const n of [36, 37, 38]) {
      midi('on', n);
      advance(200);
      midi('off', n, 0);
      advance(400);
    }
    mr.setRecArmed(false);
    expect(recClips()).toHaveLength(3);
    expect(logLines().some((l) => l.includes('3 cue clips recorded'))).toBe(true);
    store().undo();
    expect(recClips()).toHaveLength(0);
    expect(Object.keys(store().cues)).toHaveLength(cuesBefore);
  });

  it('arming switches the inputs on and disarming off', () => {
    mr.setRecArmed(true);
    mr.setRecArmed(false);
    expect(sent.filter((s) => s.cmd !== 'sched_prefire')).toEqual([
      { cmd: 'midi_set_enabled', arg: true },
      { cmd: 'rec_osc_set', arg: true },
      { cmd: 'midi_set_enabled', arg: false },
      { cmd: 'rec_osc_set', arg: false },
    ]);
  });
});

describe('keys and state keyed by device text', () => {
  it.each([
    [{ kind: 'on', ch: 1, num: 60 }, 'n:1:60'],
    [{ kind: 'off', ch: 16, num: 0 }, 'n:16:0'],
    [{ kind: 'cc', ch: 2, num: 7 }, 'cc:2:7'],
    [{ kind: 'pc', ch: 3, num: 5 }, 'pc:3:5'],
    [{ kind: 'pb', ch: 4, num: 99 }, 'pb:4:0'],
  ] as const)('midiKey(%o) is %s', (ev, key) => {
    expect(midiKey(ev)).toBe(key);
  });

  it('an own send to "__proto__" is an entry of its own', () => {
    mr.rememberOwnSend('__proto__', 3000, true, 0);
    expect(mr.rec.own.get('__proto__')).toEqual({ a: '__proto__', until: 3000, press: true });
    expect(({} as Record<string, unknown>).until).toBeUndefined();
  });
});

describe('back-end time stamps', () => {
  it('maps by the smallest difference seen, never later than now', () => {
    mr.resetBackendOffset();
    // first event arrives 40 ms late, the second only 5 ms: from then on the 5 ms offset applies
    expect(mr.mapBackendMs(1000, 5040)).toBe(5040);
    expect(mr.mapBackendMs(2000, 6005)).toBe(6005);
    expect(mr.mapBackendMs(1000, 7000)).toBe(5005);
    expect(mr.mapBackendMs(Number.NaN, 8000)).toBe(8000);
    expect(mr.mapBackendMs(undefined, 8001)).toBe(8001);
  });
});

describe('Resolume decides Piano or Trigger', () => {
  const address = '/composition/layers/2/clips/3/connect';
  it.each([
    ['clip stops at the let-go: Piano even after 0.3 s', 300, 'release', 'hold', 'piano', 'state'],
    ['clip keeps showing: Trigger even after 0.6 s', 600, 'none', 'trigger', 'trigger', 'state'],
  ] as const)('%s', (_name, heldMs, stop, mode, by, rule) => {
    // a learned key without a cue of the show: the first press is an auto press
    const reports: { v: number; at: number }[] = [];
    mr.recHooks.lastState = (base, since) => {
      expect(base).toBe('/composition/layers/2/clips/3');
      const r = reports.filter((x) => x.at >= since);
      return r.length ? r[r.length - 1] : null;
    };
    playAt(300);
    mr.setRecArmed(true);
    midi('on', 36);
    // learning stands in for the report side: the fresh cue gets its address
    const clip = recClips()[0];
    useStore.setState({
      cues: Object.assign(Object.create(null), store().cues, {
        [clip.cueId as string]: { ...cueOf(clip), oscAddress: address },
      }),
    });
    reports.push({ v: 3, at: Date.now() + 20 });
    advance(heldMs);
    midi('off', 36, 0);
    if (stop === 'release') reports.push({ v: 1, at: Date.now() + 10 });
    advance(2000);
    const after = recClips()[0];
    expect(cueOf(after).mode).toBe(mode);
    expect(after.rec).toMatchObject({ by, rule });
    expect(after.durationFrames).toBe(mode === 'hold' ? Math.round((heldMs * FPS) / 1000) : FPS);
  });
});

describe('control changes', () => {
  it('a CC between 0 and 127 with no cue goes to the knob recorder, 127 then 0 is a button', () => {
    const moves: number[] = [];
    mr.recHooks.knobMove = (_ev, _key, v) => void moves.push(v);
    playAt(100);
    mr.setRecArmed(true);
    midi('cc', 7, 64);
    expect(recClips()).toHaveLength(0);
    expect(moves).toEqual([64 / 127]);
    midi('cc', 20, 127);
    advance(100);
    midi('cc', 20, 0);
    advance(1000);
    expect(recClips().map((c) => cueOf(c).midiKey)).toEqual(['cc:1:20']);
  });
});

describe('recording one clip', () => {
  it('trims an earlier clip of the same Trigger cue and ends before a later one', () => {
    const cue = addCue({ name: 'Pad', oscAddress: '/composition/layers/1/clips/1/connect', midiKey: 'n:1:70' });
    useStore.setState({ midiRec: { ...store().midiRec, replace: false } });
    const f = store().folders[0];
    const lane = { id: 'r1', name: 'R1', kind: 'rec' as const, locked: false };
    useStore.setState({ folders: [{ ...f, tracks: [...f.tracks, lane] }] });
    addClip(cue, 290, 'r1');
    addClip(cue, 310, 'r1');
    playAt(300);
    mr.setRecArmed(true);
    midi('on', 70);
    advance(100);
    midi('off', 70, 0);
    advance(1000);
    const clips = store().clips;
    expect(clips.c290.durationFrames).toBe(10);
    const made = recClips()[0];
    expect(made).toMatchObject({ track: 'r1', startFrame: 300, durationFrames: 10 });
  });

  // all 48 lanes present, each with one clip of "other": R6 at 500..600, the rest at 0..100
  describe('lane choice with every lane present', () => {
    const f = () => store().folders[0];
    const tracks = Array.from({ length: 48 }, (_, i) => ({
      id: `r${i + 1}`,
      name: `R${i + 1}`,
      kind: 'rec' as const,
      locked: false,
    }));
    const busy = tracks.map(
      (t, i) =>
        ({ id: `x${i}`, cueId: 'other', track: t.id, startFrame: i === 5 ? 500 : 0, durationFrames: 100 }) as Clip,
    );
    it.each([
      ['a new cue takes the first lane free over its span', 'cue', 50, 30, true, 'r6'],
      ['a span free on R1', 'cue', 200, 30, true, 'r1'],
      ['the lane holding the most clips of its cue', 'other', 50, 30, true, 'r1'],
      ['no lane free: the first unlocked lane', 'cue', 0, 600, false, 'r1'],
    ] as const)('%s', (_name, cueId, start, dur, prefer, want) => {
      expect(pickRecLane({ ...f(), tracks }, busy, cueId, start, dur, prefer)?.track.id).toBe(want);
    });

    it('below 48 lanes a new lane R<n> comes first', () => {
      expect(pickRecLane({ ...f(), tracks: tracks.slice(0, 3) }, busy.slice(0, 3), 'cue', 200, 30)).toMatchObject({
        isNew: true,
        track: { name: 'R4', kind: 'rec' },
      });
    });
  });
});

describe('a recorded clip sharing its lane with another cue', () => {
  const lane = (n: number) => ({ id: `r${n}`, name: `R${n}`, kind: 'rec' as const, locked: false });
  const clipAt = (id: string, cueId: string, track: string, startFrame: number, durationFrames = 30) =>
    ({ id, cueId, folderId: folderId(), track, startFrame, durationFrames, isMusic: false }) as Clip;

  it.each([
    ['overlapping another cue’s clip moves to a new lane', [lane(1)], 'other', 100, 'R2'],
    ['overlapping another cue’s clip moves to an empty lane', [lane(1), lane(2)], 'other', 100, 'R2'],
    ['overlapping only a clip of its own cue stays', [lane(1)], 'mine', 100, 'R1'],
    ['touching another cue’s clip end to end stays', [lane(1)], 'other', 80, 'R1'],
  ] as const)('%s', (_name, tracks, otherCue, otherStart, want) => {
    const f = store().folders[0];
    useStore.setState({ folders: [{ ...f, tracks: [...f.tracks, ...tracks] }] });
    const other = clipAt('x', otherCue, 'r1', otherStart);
    const mine = clipAt('m', 'mine', 'r1', 110);
    useStore.setState({ clips: Object.assign(Object.create(null), store().clips, { x: other, m: mine }) });
    moveOffSharedLane('m');
    const folder = store().folders[0];
    const track = folder.tracks.find((t) => t.id === store().clips.m.track);
    expect(track?.name).toBe(want);
    expect(track?.kind).toBe('rec');
    expect(folder.tracks.filter((t) => t.kind === 'rec')).toHaveLength(Math.max(tracks.length, want === 'R2' ? 2 : 1));
    expect(store().clips.x).toEqual(other);
  });
});

describe('press ids', () => {
  it('keep growing across arming even when the wall clock steps back', () => {
    let wallShift = 0;
    mr = createMidiRec({
      bridge: recorder,
      clock: { ...pageClock, now: () => Date.now(), wall: () => Date.now() + wallShift },
    });
    playAt(100);
    mr.setRecArmed(true);
    midi('on', 40);
    advance(100);
    midi('off', 40, 0);
    advance(1000);
    mr.setRecArmed(false);
    wallShift = -3_600_000;
    playAt(400);
    mr.setRecArmed(true);
    midi('on', 41);
    advance(100);
    midi('off', 41, 0);
    advance(1000);
    const ids = recClips()
      .sort((a, b) => a.startFrame - b.startFrame)
      .map((c) => Number(c.recPress));
    expect(ids).toHaveLength(2);
    expect(ids[1]).toBeGreaterThan(ids[0]);
  });
});

describe('inspector data', () => {
  it('recOscInfo of a hold cue sends press and let-go; clearMidiKey is one undo step', () => {
    const cue = addHoldCue({ name: 'Pad', oscAddress: '/composition/layers/1/clips/1/connect', midiKey: 'n:1:70' });
    const clip = { ...addClip(cue, 10), rec: { rule: 'state', by: 'piano', held: 12 } } as Clip;
    const info = recOscInfo(cue, clip);
    expect(info.send.map((x) => [x.at, x.args[0]?.value])).toEqual([
      ['start', 1],
      ['end', 0],
    ]);
    expect(info).toMatchObject({ rule: 'state', by: 'piano', held: 12, missing: false });
    expect(recOscInfo({ ...cue, oscAddress: '' }, clip).missing).toBe(true);
    clearMidiKey(cue.id);
    expect(store().cues[cue.id].midiKey).toBeUndefined();
    store().undo();
    expect(store().cues[cue.id].midiKey).toBe('n:1:70');
  });
});

describe('preferences', () => {
  it('are stored with fv 2 and read back as written', () => {
    const box = new Map<string, string>();
    const storage = {
      setItem: (k: string, v: string) => void box.set(k, v),
      getItem: (k: string) => box.get(k) ?? null,
    };
    const prefs = {
      midi: false,
      osc: true,
      fire: true,
      shown: false,
      pad: 'hold' as const,
      follow: true,
      replace: false,
    };
    savePrefs(prefs, storage);
    expect(JSON.parse(box.get('orvl.midiRec') ?? '')).toEqual({ ...prefs, fv: 2 });
    expect(readMidiRecPrefs(storage)).toEqual(prefs);
  });

  it('a storage that throws loses nothing in the store', () => {
    const storage = {
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(() => savePrefs({ ...store().midiRec }, storage)).not.toThrow();
  });
});

describe('Fire OSC on press', () => {
  it.each([
    ['a controller Resolume ignores: press and let-go are sent', false, [[1], [0]]],
    ['a controller Resolume acts on itself: nothing is sent', true, []],
  ] as const)('%s', (_name, resolumeActs, want) => {
    const fired: unknown[][] = [];
    useStore.setState({ fireCue: (cue: Cue) => void fired.push(cue.args.map((a) => a.value)) });
    mr.recHooks.resolumeActsOn = () => resolumeActs;
    addHoldCue({
      name: 'Hold',
      oscAddress: '/composition/layers/1/clips/2/connect',
      midiKey: 'n:1:72',
      more: [{ address: '/composition/layers/1/bypassed', args: [{ type: 'int', value: 0 }] }],
    });
    useStore.setState({ midiRec: { ...store().midiRec, fire: true } });
    playAt(100);
    mr.setRecArmed(true);
    midi('on', 72);
    advance(400);
    midi('off', 72, 0);
    advance(1000);
    delete mr.recHooks.resolumeActsOn;
    expect(fired).toEqual(want);
    expect(recClips()[0].durationFrames).toBe(12);
  });
});

describe('replace pass with a hold cue playing', () => {
  it('lets the playing old hold clips go without their let-go, then cuts and deletes them', async () => {
    const cue = addHoldCue({ name: 'Hold', oscAddress: '/composition/layers/3/clips/1/connect', midiKey: 'n:1:80' });
    const long = addClip(cue, 200);
    const longer = { c200: { ...long, durationFrames: 200 } };
    useStore.setState({ clips: Object.assign(Object.create(null), store().clips, longer) });
    addClip(cue, 292);
    playAt(300);
    mr.setRecArmed(true);
    midi('on', 80);
    expect(sent.filter((s) => s.cmd === 'sched_forget')).toEqual([{ cmd: 'sched_forget', arg: ['c292', 'c200'] }]);
    expect(mutedClips.has('c200') && mutedClips.has('c292')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(store().clips.c200.durationFrames).toBe(100);
    expect(Object.keys(store().clips)).not.toContain('c292');
    await vi.advanceTimersByTimeAsync(1600);
    expect(mutedClips.has('c200')).toBe(false);
  });
});

describe('inputs and preferences', () => {
  it('polls the ports every 2 s while armed and writes them only when they change', async () => {
    const setState = vi.spyOn(useStore, 'setState');
    mr.setRecArmed(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(store().midiRecInfo).toMatchObject({ ports: ['Pad A', 'Pad B', 'Keys'], open: ['Pad A', 'Pad B'] });
    const writes = (): number =>
      setState.mock.calls.filter(([patch]) => typeof patch === 'object' && 'midiRecInfo' in patch).length;
    const before = writes();
    await vi.advanceTimersByTimeAsync(6000);
    expect(writes()).toBe(before);
    setState.mockRestore();
  });

  it('a changed follow preference rebuilds the schedule', () => {
    const pushNative = vi.fn();
    useStore.setState({ _pushNative: pushNative });
    mr.setRecPrefs({ follow: !store().midiRec.follow });
    mr.setRecPrefs({ fire: true });
    expect(pushNative).toHaveBeenCalledTimes(1);
  });
});

describe('stopped show', () => {
  it('a held Piano press grows with page time', () => {
    useStore.setState({ running: false, currentFrame: 40, folderPlayheads: Object.create(null) });
    mr.setRecArmed(true);
    midi('on', 90);
    advance(2000);
    expect(recClips()[0].durationFrames).toBeGreaterThanOrEqual(60);
    midi('off', 90, 0);
    advance(1000);
    expect(recClips()[0]).toMatchObject({ startFrame: 40, durationFrames: 60 });
    expect(cueOf(recClips()[0]).mode).toBe('hold');
  });
});

describe('presses that are not held', () => {
  it('a fresh CC press that keeps moving becomes a knob gesture from the press', () => {
    const starts: [string, number, number][] = [];
    const moves: number[] = [];
    mr.recHooks.knobFromPress = (_ev, key, value, frame) => void starts.push([key, value, frame]);
    mr.recHooks.knobMove = (_ev, _key, v) => void moves.push(v);
    playAt(100);
    mr.setRecArmed(true);
    midi('cc', 21, 127);
    expect(recClips()).toHaveLength(1);
    advance(30);
    midi('cc', 21, 90);
    delete mr.recHooks.knobFromPress;
    expect(recClips()).toHaveLength(0);
    expect(mr.rec.held.size).toBe(0);
    expect(starts).toEqual([['cc:1:21', 1, 100]]);
    expect(moves).toEqual([90 / 127]);
    expect(store().midiRecInfo.count).toBe(0);
  });

  it('a program change records a one-second clip and holds nothing', () => {
    playAt(100);
    mr.setRecArmed(true);
    midi('pc', 4, 0);
    expect(mr.rec.held.size).toBe(0);
    expect(mr.rec.presses[0]).toMatchObject({ key: 'pc:1:4', heldFor: 250 });
    advance(2000);
    expect(recClips()).toMatchObject([{ startFrame: 100, durationFrames: FPS }]);
  });
});
