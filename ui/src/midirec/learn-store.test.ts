// Learning through the whole module: MIDI presses and "rec-osc" records on fake timers, the
// result read back from the store.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeCue } from '../model/constructors';
import { mutedClips } from '../model/live';
import type { Clip, Cue } from '../model/types';
import { useStore } from '../store';
import { freshStore, store } from '../store/testKit';
import { paramValue } from './learn-store';
import type { MidiRecSession } from './midiRec';
import { advance, cueOf, fakeRecBridge, playingAt, recClips, recOf, startRecRig, stopRecRig } from './testRig';

const FPS = 30;
const CLIP23 = '/composition/layers/2/clips/3/connect';
const OPACITY = '/composition/layers/1/video/opacity';

const { bridge: quiet } = fakeRecBridge();

let mr: MidiRecSession;
let logs: string[] = [];

function note(kind: 'on' | 'off', num: number): void {
  const s = store();
  mr.recMidi({
    kind,
    ch: 1,
    num,
    val: kind === 'on' ? 100 : 0,
    port: 'Pad A',
    frame: s.currentFrame,
    folder: s.activeFolderId,
    running: true,
    t_ms: Date.now(),
  });
}

function report(address: string, kind: string, value = 1, running = true): void {
  const s = store();
  mr.recHooks.recOsc?.({
    address,
    from: '127.0.0.1:7001',
    kind,
    value,
    frame: s.currentFrame,
    folder: running ? s.activeFolderId : null,
    running,
    t_ms: Date.now(),
  });
}

/** Key `num` pressed, `answer` reported 20 ms later, the let-go 200 ms after that, and time to judge it. */
function tap(num: number, answer: string): void {
  note('on', num);
  advance(20);
  report(answer, 'trigger');
  advance(200);
  note('off', num);
  advance(1500);
}

/** Key 40 pressed, the opacity reported at `value` 100 ms later (nothing when null), the let-go 100 ms after. */
function pressParamKey(value: number | null): void {
  note('on', 40);
  advance(100);
  if (value !== null) report(OPACITY, 'param', value);
  advance(100);
  note('off', 40);
}

/** Key 36 learned on layer 1, then pressed again at frame 600 and a trigger on layer 2 reported 200 ms later. */
function pressWithLateTrigger(): void {
  note('on', 36);
  advance(20);
  report('/composition/layers/1/clips/1/connect', 'trigger');
  advance(100);
  note('off', 36);
  advance(4000);
  useStore.setState({ currentFrame: 600 });
  note('on', 36);
  advance(200);
  report('/composition/layers/2/clips/5/connect', 'trigger');
}

beforeEach(() => {
  freshStore();
  mr = startRecRig(quiet, 1_000_000);
  logs = [];
  useStore.setState({ _pushOscLog: (_mark: string, msg: string) => void logs.push(msg) });
  mutedClips.clear();
  mr.registerLearnHooks(() => false);
  playingAt(300, FPS, { replace: true });
  mr.setRecArmed(true);
});

afterEach(() => stopRecRig(mr));

describe('learning a key from Resolume', () => {
  it('a pad answered by a clip connect learns it and is named by its slot', () => {
    tap(36, CLIP23);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    const cue = cueOf(clips[0]);
    expect(cue.oscAddress).toBe(CLIP23);
    expect(cue.name).toBe('Layer 2 · Column 3 · Clip 3');
    expect(cue.midiLearn).toMatchObject({ kind: 'event', address: CLIP23, chord: false });
    expect(clips[0].startFrame).toBe(300);
    expect(logs).toContain(`MIDI REC: MIDI C2 (36) · ch1 = ${CLIP23} (learned from Resolume)`);
  });

  it('a pad Resolume shows while held and stops at the let-go becomes a Piano cue of the held time', () => {
    // Steps of whole frames at 30 fps: the let-go comes 0.6 s = 18 frames after the press.
    note('on', 36);
    advance(100);
    report(CLIP23, 'trigger');
    advance(100);
    report(CLIP23.replace(/connect$/, 'connected'), 'state', 3);
    advance(400);
    note('off', 36);
    advance(40);
    report(CLIP23.replace(/connect$/, 'connected'), 'state', 1);
    advance(2000);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    expect(cueOf(clips[0])).toMatchObject({ name: 'Layer 2 · Column 3 · Clip 3', mode: 'hold', oscAddress: CLIP23 });
    expect(clips[0]).toMatchObject({ startFrame: 300, durationFrames: 18 });
    expect(recOf(clips[0])).toMatchObject({ by: 'piano', rule: 'state' });
  });

  it('a button mapped to a parameter learns the parameter and its value as the argument', () => {
    pressParamKey(0.5);
    advance(1500);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    const cue = cueOf(clips[0]);
    expect(cue.oscAddress).toBe(OPACITY);
    expect(cue.midiLearn).toMatchObject({ kind: 'param', type: 'float' });
    expect(cue.args).toEqual([{ type: 'float', value: 0.5 }]);
    expect(recOf(clips[0]).press).toMatchObject({ address: OPACITY, seen: true });
  });

  it.each([
    ['reads the new value as the argument', 0.75, { args: [{ type: 'float', value: 0.75 }] }, undefined],
    ['without a report is marked missing', null, {}, true],
  ])('a parameter key pressed again %s', (_name, value, want, missing) => {
    pressParamKey(0.5);
    advance(4000);
    pressParamKey(value);
    advance(1500);
    const clips = recClips().sort((x, y) => x.startFrame - y.startFrame);
    expect(clips).toHaveLength(2);
    expect(clips[1]).toMatchObject(want);
    expect(recOf(clips[1]).missing).toBe(missing);
  });

  it('a pad that finds the address on a cue of the show plays that cue', () => {
    const show = { ...makeCue({ name: 'Intro', oscAddress: CLIP23 }) } as Cue;
    const f = store().folders[0];
    useStore.setState({
      cues: Object.assign(Object.create(null), store().cues, { [show.id]: show }),
      folders: [{ ...f, children: [...f.children, show.id] }],
    });
    tap(36, CLIP23);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    expect(clips[0].cueId).toBe(show.id);
    expect(cueOf(clips[0]).midiKey).toBe('n:1:36');
    expect(Object.values(store().cues).filter((c) => !c.isFolder)).toHaveLength(1);
    expect(logs).toContain('MIDI REC: MIDI C2 (36) · ch1 plays the existing cue “Intro”');
  });

  it('a press without any answer keeps its clip marked missing', () => {
    note('on', 36);
    advance(100);
    note('off', 36);
    advance(1500);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    expect(recOf(clips[0]).missing).toBe(true);
    expect(cueOf(clips[0]).oscAddress).toBe('');
  });
});

describe('clips Resolume triggered by itself', () => {
  it('are recorded 350 ms later at the report frame, named by the slot', () => {
    report(CLIP23, 'trigger');
    advance(340);
    expect(recClips()).toHaveLength(0);
    advance(20);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    expect(clips[0].startFrame).toBe(300);
    expect(cueOf(clips[0]).name).toBe('Layer 2 · Column 3 · Clip 3');
    expect(recOf(clips[0]).src).toBe('resolume');
  });

  it('with the show stopped land at the playhead, and the later of one layer stays', () => {
    useStore.setState({ running: false, transportMode: 'stopped', playingFolderId: null, currentFrame: 450 });
    report(CLIP23, 'trigger', 1, false);
    advance(100);
    report('/composition/layers/2/clips/4/connect', 'trigger', 1, false);
    advance(5000);
    const clips = recClips();
    expect(clips).toHaveLength(1);
    expect(clips[0].startFrame).toBe(450);
    expect(cueOf(clips[0]).name).toBe('Layer 2 · Column 4 · Clip 4');
  });

  it('record nothing with the Resolume source off', () => {
    useStore.setState({ midiRec: { ...store().midiRec, osc: false } });
    report(CLIP23, 'trigger');
    advance(1000);
    expect(recClips()).toHaveLength(0);
  });

  it("are not recorded again when they answer the program's own press", () => {
    tap(36, CLIP23);
    note('on', 36);
    advance(30);
    report(CLIP23, 'trigger');
    advance(100);
    note('off', 36);
    advance(1500);
    const clips = recClips();
    expect(clips).toHaveLength(2);
    expect(clips.every((c) => c.cueId === clips[0].cueId)).toBe(true);
    expect(clips.some((c) => recOf(c).src === 'resolume')).toBe(false);
  });
});

describe('chords and companions', () => {
  const COL = (n: number) => `/composition/columns/${n}/connect`;
  const cueOfKey = (key: string): Cue | undefined =>
    Object.values(store().cues).find((c) => !c.isFolder && c.midiKey === key) as Cue | undefined;

  function chordOf36And37(): void {
    note('on', 36);
    advance(50);
    note('on', 37);
    advance(10);
    report(COL(1), 'trigger');
    advance(10);
    report(COL(2), 'trigger');
    advance(100);
    note('off', 36);
    note('off', 37);
    advance(1500);
  }

  it('two keys pressed together learn the columns in press order, flagged as a chord', () => {
    chordOf36And37();
    expect(cueOfKey('n:1:36')).toMatchObject({ oscAddress: COL(1), midiLearn: { chord: true } });
    expect(cueOfKey('n:1:37')).toMatchObject({ oscAddress: COL(2), midiLearn: { chord: true } });
  });

  it.each([
    ['confirms the chord', 1, COL(1), COL(2)],
    ['swaps the two keys', 2, COL(2), COL(1)],
  ])('a later press of one key alone %s', (_name, reported, want36, want37) => {
    chordOf36And37();
    advance(4000);
    note('on', 36);
    advance(20);
    report(COL(reported), 'trigger');
    advance(100);
    note('off', 36);
    advance(1500);
    expect(cueOfKey('n:1:36')).toMatchObject({ oscAddress: want36, midiLearn: { chord: false } });
    expect(cueOfKey('n:1:37')?.oscAddress).toBe(want37);
  });

  it("a trigger 200 ms after a press on another layer is recorded as the press's companion", () => {
    pressWithLateTrigger();
    advance(100);
    note('off', 36);
    advance(1500);
    const comp = recClips().find((c) => recOf(c).comp);
    expect(comp).toBeDefined();
    expect(comp?.startFrame).toBe(600);
    expect(recOf(comp as Clip).comp).toBe('n:1:36');
    expect(cueOf(comp as Clip).name).toBe('Layer 2 · Column 5 · Clip 5');
    expect(recClips().some((c) => recOf(c).src === 'resolume')).toBe(false);
  });

  it('a companion still waiting for its held key is recorded at disarm, inside the take', () => {
    pressWithLateTrigger();
    advance(1000);
    expect(recClips().some((c) => recOf(c).comp)).toBe(false);
    mr.setRecArmed(false);
    const comps = recClips().filter((c) => recOf(c).comp);
    expect(comps.map((c) => [c.startFrame, recOf(c).comp, cueOf(c).name])).toEqual([
      [600, 'n:1:36', 'Layer 2 · Column 5 · Clip 5'],
    ]);
    advance(2000);
    expect(recClips().filter((c) => recOf(c).comp)).toHaveLength(1);
    store().undo();
    expect(recClips()).toEqual([]);
  });
});

describe('paramValue', () => {
  const BYPASS = '/composition/layers/1/bypassed';
  it.each([
    ['int rounded', { address: '/composition/layers/1/x', value: 2.6, type: 'int' }, { value: 3, type: 'int' }],
    ['bool from 0.5', { address: BYPASS, value: 0.5, type: 'bool' }, { value: true, type: 'bool' }],
    ['bool below', { address: BYPASS, value: 0.2, type: 'bool' }, { value: false, type: 'bool' }],
    ['float 4 decimals', { address: OPACITY, value: 0.123456, type: 'float' }, { value: 0.1235, type: 'float' }],
  ])('%s', (_name, found, want) => {
    expect(paramValue(found)).toEqual(want);
  });
});
