import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageClock } from './clock';
import { answers, layerOf, pickTrigger, trigScore, type LearnHost, type ParamEvent, type WindowMember } from './learn';
import { createMidiRec, type MidiRecSession } from './midiRec';
import { fakeRecBridge } from './testRig';
import type { PressRecord, RecEvent } from './types';

describe('address rules', () => {
  it.each([
    ['/composition/layers/2/clips/3/connect', '/Composition/Layers/2/Clips/3/Connect', true],
    ['/composition/layers/2/connectnextclip', '/composition/layers/2/clips/7/connect', true],
    ['/composition/layers/2/connectnextclip', '/composition/layers/3/clips/7/connect', false],
    ['/composition/groups/1/layers/2/connectprevclip', '/composition/groups/1/layers/2/clips/1/connect', true],
    ['/composition/columns/4/connect', '/composition/layers/1/clips/4/connect', true],
    ['/composition/columns/4/connect', '/composition/layers/1/clips/5/connect', false],
    ['/composition/connectnextcolumn', '/composition/columns/9/connect', true],
    ['/composition/connectnextcolumn', '/composition/layers/1/clips/2/connect', true],
    ['/composition/connectnextcolumn', '/composition/tempocontroller/tempotap', false],
    ['/composition/layers/1/clips/1/connect', '/composition/layers/1/clips/2/connect', false],
  ])('answers(%s, %s) is %s', (sent, heard, want) => {
    expect(answers(sent, heard)).toBe(want);
  });

  it.each([
    ['/composition/columns/3/connect', 0],
    ['/composition/groups/1/columns/3/connect', 1],
    ['/composition/layers/2/clips/3/connect', 2],
    ['/composition/groups/1/layers/2/clips/3/connect', 5],
    ['/composition/tempocontroller/tempotap', 10],
    ['/composition/layers/selected/clips/3/connect', 105],
    ['/composition/columns/selected/connect', 105],
  ])('trigScore(%s) = %d', (address, want) => {
    expect(trigScore(address)).toBe(want);
  });

  it('pickTrigger takes the lowest score, ties to the earliest', () => {
    const list = [
      { address: '/composition/layers/1/clips/1/connect', at: 5 },
      { address: '/composition/columns/2/connect', at: 20 },
      { address: '/composition/columns/1/connect', at: 10 },
    ];
    expect(pickTrigger(list)?.address).toBe('/composition/columns/1/connect');
    expect(pickTrigger([])).toBeNull();
  });

  it.each([
    ['/composition/layers/2/clips/3/connect', '2'],
    ['/composition/groups/4/layers/2/clips/3/connect', 'g4/2'],
    ['/composition/columns/3/connect', null],
    ['/composition/layers/2/video/opacity', null],
  ])('layerOf(%s) = %s', (address, want) => {
    expect(layerOf(address)).toBe(want);
  });
});

// ---------------------------------------------------------------------------------------------
// Scripted timelines: the page clock runs on fake timers; the host records what it is asked.

const CLIP = (l: number, c: number) => `/composition/layers/${l}/clips/${c}/connect`;
const COL = (n: number) => `/composition/columns/${n}/connect`;

interface Calls {
  learned: [string, string, boolean][];
  params: [string, ParamEvent][];
  seen: string[];
  missing: string[];
  resolume: [string, string][];
  comps: [string, string, boolean | null][];
  flashes: string[];
  chords: (string | null)[];
}

let mr: MidiRecSession;
let calls: Calls;
let armed = true;
let oscOn = true;
let mapWindow = false;
let ownAddrs = new Set<string>();

function fakeHost(): LearnHost {
  return {
    armed: () => armed,
    oscOn: () => oscOn,
    follower: () => false,
    ownAddresses: () => ownAddrs,
    isTempoSync: () => false,
    knobLearning: () => new Set(),
    knobSample: () => {},
    inMapPressWindow: () => mapWindow,
    learnTrigger: (m, address, _from, chord) => void calls.learned.push([m.key, address, chord]),
    learnParam: (m, found) => void calls.params.push([m.key, found]),
    verifyChord: (_w, picked) => void calls.chords.push(picked?.address ?? null),
    markPressSeen: (clipId) => void calls.seen.push(clipId),
    markMissing: (clipId) => void calls.missing.push(clipId),
    clipExists: () => true,
    recordResolumeTrigger: (t, name) => void calls.resolume.push([t.address, name]),
    recordCompanion: (p, _c, name, piano) => void calls.comps.push([p.key, name, piano]),
    logCompFlash: (p, slot) => void calls.flashes.push(`${p.key} ${slot}`),
    cueAddress: () => '',
    paramPressRead: () => {},
  };
}

const now = () => Date.now();
const wait = (ms: number) => vi.advanceTimersByTime(ms);
const trigger = (address: string, extra: Record<string, unknown> = {}) =>
  mr.recOsc({ address, from: '10.0.0.5:7000', kind: 'trigger', value: 1, frame: 100, running: true, ...extra });
const connected = (address: string, value: number) =>
  mr.recOsc({ address: address.replace(/connect$/, 'connected'), from: '10.0.0.5:7000', kind: 'state', value });

function member(key: string): WindowMember {
  return { key, cueId: `cue-${key}`, clipId: `clip-${key}`, pressAt: now() };
}

/** A press of a key whose cue already has `address`, as the press handling leaves it here. */
function pressWithAddress(key: string, address: string, held = false): PressRecord {
  const at = now();
  const press: PressRecord = {
    key,
    clipId: `clip-${key}`,
    cueId: `cue-${key}`,
    a: address.toLowerCase(),
    at,
    ev: {} as RecEvent,
    h: held ? ({} as PressRecord['h']) : null,
    comps: new Map(),
  };
  mr.rec.presses.push(press);
  mr.consumeAddress(address);
  mr.rememberOwnSend(address, 3000, true);
  mr.rec.awaiting.set(address.toLowerCase(), { clipId: press.clipId, at });
  return press;
}

/** What the press side does at a let-go. */
function letGo(press: PressRecord): void {
  press.relAt = now();
  press.heldFor = Math.round(((press.relAt - press.at) * 30) / 1000);
  mr.recHooks.companionsReleased?.(press);
}

beforeEach(() => {
  vi.useFakeTimers();
  mr = createMidiRec({ bridge: fakeRecBridge().bridge, clock: { ...pageClock, now: () => Date.now() } });
  calls = { learned: [], params: [], seen: [], missing: [], resolume: [], comps: [], flashes: [], chords: [] };
  armed = true;
  oscOn = true;
  mapWindow = false;
  ownAddrs = new Set();
  mr.installLearn(fakeHost());
});

afterEach(() => {
  mr.resetReports();
  vi.useRealTimers();
});

describe('learn window', () => {
  it.each([
    ['both columns after the second press', 'A +50 B +10 col1 +10 col2'],
    ['the first column between the presses', 'A +10 col1 +40 B +20 col2'],
  ])('two keys pressed 50 ms apart share one window in press order: %s', (_name, script) => {
    // "A" presses key A, "+n" waits n ms, "colN" is Resolume reporting column N triggered.
    for (const step of script.split(' ')) {
      if (step.startsWith('+')) wait(Number(step.slice(1)));
      else if (step.startsWith('col')) trigger(COL(Number(step.slice(3))));
      else mr.openLearnWindow(member(step));
    }
    wait(500);
    expect(calls.learned).toEqual([
      ['A', '/composition/columns/1/connect', true],
      ['B', '/composition/columns/2/connect', true],
    ]);
    wait(1000);
    expect(calls.resolume).toEqual([]);
  });

  it.each([
    ['learns the parameter Resolume changed', false, [['B', '/composition/layers/1/video/opacity', 0.25]], []],
    ['stays missing when that parameter is a companion program’s', true, [], ['clip-B']],
  ] as const)('a chord member left without a trigger %s', (_name, companionOwn, params, missing) => {
    const OPACITY = '/composition/layers/1/video/opacity';
    if (companionOwn) ownAddrs = new Set([OPACITY]);
    mr.openLearnWindow(member('A'));
    wait(50);
    mr.openLearnWindow(member('B'));
    wait(10);
    trigger(COL(1));
    wait(20);
    mr.recOsc({ address: OPACITY, from: 'x', kind: 'param', value: 0.25, t_ms: 9_000 });
    wait(500);
    expect(calls.learned).toEqual([['A', COL(1), true]]);
    expect(calls.params.map(([k, ev]) => [k, ev.address, ev.value])).toEqual(params);
    expect(calls.missing).toEqual(missing);
  });

  it('a press answered by two clip connects of one layer learns the clip reported connected last', () => {
    mr.openLearnWindow(member('A'));
    wait(10);
    trigger(CLIP(2, 3));
    wait(10);
    trigger(CLIP(2, 4));
    wait(10);
    connected(CLIP(2, 3), 3);
    wait(15);
    connected(CLIP(2, 4), 3);
    wait(500);
    expect(calls.learned).toEqual([['A', CLIP(2, 4), false]]);
    expect(calls.seen).toEqual(['clip-A']);
    expect(calls.resolume).toEqual([]);
  });

  it('a trigger that arrived just before the press is taken by the window', () => {
    trigger(CLIP(1, 2));
    wait(100);
    mr.openLearnWindow(member('A'));
    wait(500);
    expect(calls.learned).toEqual([['A', CLIP(1, 2), false]]);
    wait(1000);
    expect(calls.resolume).toEqual([]);
  });

  it('a button mapped to a parameter learns the parameter and its value', () => {
    mr.openLearnWindow(member('A'));
    wait(120);
    mr.recOsc({ address: '/composition/layers/1/video/opacity', from: 'x', kind: 'param', value: 0.25, t_ms: 9_000 });
    wait(400);
    expect(calls.params.map(([k, ev]) => [k, ev.address, ev.value])).toEqual([
      ['A', '/composition/layers/1/video/opacity', 0.25],
    ]);
    expect(calls.missing).toEqual([]);
  });

  it('a moving parameter is no button: the press stays missing', () => {
    mr.openLearnWindow(member('A'));
    for (let i = 0; i < 4; i += 1) {
      wait(40);
      mr.recOsc({ address: '/composition/master', from: 'x', kind: 'param', value: i / 4, t_ms: 100 + i * 40 });
    }
    wait(500);
    expect(calls.params).toEqual([]);
    expect(calls.missing).toEqual(['clip-A']);
  });
});

describe('echoes and Resolume-only triggers', () => {
  it('the echo of a press is marked seen and not recorded again', () => {
    pressWithAddress('A', CLIP(1, 1));
    wait(30);
    trigger(CLIP(1, 1));
    wait(2000);
    expect(calls.seen).toEqual(['clip-A']);
    expect(calls.resolume).toEqual([]);
  });

  it("a trigger in the back end's own list is not recorded", () => {
    trigger(CLIP(1, 1), { own: [['/composition/layers/1/connectnextclip', 20]] });
    wait(2000);
    expect(calls.resolume).toEqual([]);
  });

  it('a Resolume-only trigger records a clip named by its slot 350 ms later', () => {
    trigger(CLIP(2, 3));
    wait(349);
    expect(calls.resolume).toEqual([]);
    wait(1);
    expect(calls.resolume).toEqual([[CLIP(2, 3), 'Layer 2 · Column 3 · Clip 3']]);
  });

  it("a report of a companion program's own address is never recorded, even with no press", () => {
    ownAddrs = new Set([CLIP(2, 3)]);
    trigger(CLIP(2, 3));
    trigger(CLIP(2, 4));
    wait(1000);
    expect(calls.resolume).toEqual([[CLIP(2, 4), 'Layer 2 · Column 4 · Clip 4']]);
  });

  it.each([
    ['the Resolume source off', () => void (oscOn = false)],
    ['REC disarmed meanwhile', () => void (armed = false)],
  ])('nothing is recorded with %s', (_name, change) => {
    trigger(CLIP(2, 3));
    change();
    wait(1000);
    expect(calls.resolume).toEqual([]);
  });

  it('a trigger inside a MIDI-map press window is consumed', () => {
    mapWindow = true;
    trigger(CLIP(2, 3));
    wait(1000);
    expect(calls.resolume).toEqual([]);
  });

  it('addresses named like object members are plain entries of their own', () => {
    mr.rememberOwnSend('__proto__', 3000);
    trigger('__proto__');
    trigger('constructor');
    connected('/hasOwnProperty/connect', 3);
    wait(400);
    expect(calls.resolume).toEqual([['constructor', 'constructor']]);
    expect(mr.reportState().lastState.get('/hasownproperty')).toEqual({ v: 3, at: expect.any(Number) });
    expect(({} as Record<string, unknown>).a).toBeUndefined();
    expect(Object.getPrototypeOf({})).toBe(Object.prototype);
  });
});

describe('companion clips', () => {
  it('a trigger 200 ms after a press on another layer becomes its companion after the let-go', () => {
    const press = pressWithAddress('A', CLIP(1, 1), true);
    wait(200);
    trigger(CLIP(2, 5));
    wait(100);
    letGo(press);
    wait(289);
    expect(calls.comps).toEqual([]);
    wait(1);
    expect(calls.comps).toEqual([['A', 'Layer 2 · Column 5 · Clip 5', null]]);
    wait(1000);
    expect(calls.resolume).toEqual([]);
  });

  it.each([
    ['the pad showed its own clip', CLIP(1, 1), [], ['A Layer 1 · Column 2 · Clip 2']],
    ['Resolume showed the other clip', CLIP(1, 2), [['A', 'Layer 1 · Column 2 · Clip 2', false]], []],
  ])('on the same layer, recorded only when %s', (_name, shown, comps, flashes) => {
    const press = pressWithAddress('A', CLIP(1, 1));
    press.fired = true;
    wait(200);
    trigger(CLIP(1, 2));
    wait(20);
    connected(shown, 3);
    wait(1000);
    expect(calls.comps).toEqual(comps);
    expect(calls.flashes).toEqual(flashes);
  });

  it.each([
    ['the latest press before it, without reports', false, 'B'],
    ['the press whose own clip Resolume reported meanwhile', true, 'A'],
  ])('a trigger between two close presses goes, after a second look, to %s', (_name, reportA, want) => {
    pressWithAddress('A', CLIP(1, 1));
    wait(50);
    pressWithAddress('B', CLIP(3, 1));
    wait(10);
    trigger(CLIP(2, 5));
    wait(20);
    if (reportA) connected(CLIP(1, 1), 3);
    wait(2000);
    expect(calls.comps.map(([key]) => key)).toEqual([want]);
  });

  it('reads Piano from the companion clip stopping at the let-go', () => {
    const press = pressWithAddress('A', CLIP(1, 1), true);
    wait(50);
    trigger(CLIP(2, 5));
    connected(CLIP(2, 5), 3);
    wait(550);
    letGo(press);
    wait(40);
    connected(CLIP(2, 5), 1);
    wait(1000);
    expect(calls.comps).toEqual([['A', 'Layer 2 · Column 5 · Clip 5', true]]);
  });
});

describe('pianoOrTrigger', () => {
  it.each([
    ['shown then stopped at the let-go', [[10, 3], [610, 1]], 'piano'],
    ['still shown after the let-go', [[10, 3]], 'trigger'],
    ['stopped long after the let-go', [[10, 3], [1000, 1]], 'trigger'],
    ['no report', [], null],
  ] as const)('%s', (_name, reports, want) => {
    const st = mr.reportState();
    for (const [at, v] of reports) st.stateLog.push({ b: '/composition/layers/1/clips/1', v, at });
    expect(mr.pianoOrTrigger('/composition/layers/1/clips/1', 0, 600, st)).toBe(want);
  });
});
