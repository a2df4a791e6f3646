import { beforeEach, describe, expect, it } from 'vitest';
import type { Clip } from '../model/types';
import { freshStore, ManualClock, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import type { RecClock, TimerHandle } from './clock';
import type { ParamReport } from './knob';
import { createMidiRec, type MidiRecSession } from './midiRec';
import { fakeRecBridge } from './testRig';
import type { RecEvent } from './types';

const OPACITY = '/composition/layers/1/video/opacity';
const KEY = 'cc:1:7';

/** The stepped clock of the store's tests, as MIDI REC's time source. */
function recClockOf(manual: ManualClock): RecClock {
  return {
    now: () => manual.now,
    wall: () => manual.now,
    setTimeout: (fn, ms) => manual.setTimeout(fn, ms) as TimerHandle,
    clearTimeout: (h) => manual.clearTimeout(h),
    setInterval: () => {
      throw new Error('no intervals in these timelines');
    },
    clearInterval: () => undefined,
  };
}

interface Rig {
  clock: ManualClock;
  mr: MidiRecSession;
  folderId: string;
  params: ParamReport[];
  prefired: string[][];
}

function rig(): Rig {
  const { clock } = freshStore();
  const mr = createMidiRec({ bridge: fakeRecBridge().bridge, clock: recClockOf(clock) });
  const r: Rig = { clock, mr, folderId: store().activeFolderId as string, params: [], prefired: [] };
  mr.setKnobHost({
    recordClip: mr.recordClip,
    recPrefire: (ids) => r.prefired.push(ids),
    fireRecCue: () => undefined,
    adoptShowCue: () => null,
    moveOffSharedLane: () => undefined,
    recentParams: () => r.params,
    lastParamValues: () => new Map(),
  });
  return r;
}

/** A CC value at the rig's current time; the show runs at 30 fps from frame 300, or is stopped there. */
function cc(r: Rig, val: number, stopped = false): RecEvent {
  const at = r.clock.now;
  return {
    kind: 'cc',
    ch: 1,
    num: 7,
    val,
    port: 'pads',
    frame: stopped ? 300 : 300 + (at * 30) / 1000,
    folder: r.folderId,
    running: true,
    stopped,
    at,
    press: at,
  };
}

function param(r: Rig, address: string, value: number): ParamReport {
  const at = r.clock.now;
  return { address, from: '127.0.0.1:7001', at, frame: 300 + (at * 30) / 1000, running: true, value };
}

const clipsOfKey = (): Clip[] =>
  Object.values(store().clips).filter((c) => store().cues[c.cueId ?? '']?.midiKey === KEY);

describe('knob gestures', () => {
  let r: Rig;
  beforeEach(() => {
    r = rig();
  });

  it('a knob from 0.2 to 0.8 against a parameter moving 0.1 to 0.4 records Resolume values', () => {
    for (let i = 0; i <= 25; i++) {
      const n = 0.2 + (0.6 * i) / 25;
      r.mr.knobMove(cc(r, n * 127), KEY, n);
      r.clock.advance(10);
      r.mr.knobSample(param(r, OPACITY, 0.5 * n));
      r.clock.advance(30);
    }
    r.clock.advance(600);
    expect(r.mr.knobGesture(KEY)).toBeUndefined();
    const cue = Object.values(store().cues).find((c) => c.midiKey === KEY)!;
    expect(cue).toMatchObject({ oscAddress: OPACITY, mode: 'float', name: 'Layer 1 · Opacity' });
    expect(cue.midiLearn).toEqual({ kind: 'float', address: OPACITY });
    const [clip] = clipsOfKey();
    expect(clip.startFrame).toBe(300);
    expect(clip.durationFrames).toBe(30);
    expect(clip.keyframes).toEqual([
      { t: 0, v: 0.1 },
      { t: 1, v: 0.4 },
    ]);
    expect(clip.rec).toMatchObject({ float: { address: OPACITY, n: 26, fromResolume: true } });
  });

  it('a parameter learned early gives way to one that clearly fits better after the move', () => {
    const LAYER2 = '/composition/layers/2/video/opacity';
    r.mr.knobMove(cc(r, 20), KEY, 0.2);
    r.clock.advance(10);
    r.mr.knobSample(param(r, OPACITY, 0.9)); // the only report so far: learned at once
    expect(Object.values(store().cues).find((c) => c.midiKey === KEY)?.oscAddress).toBe(OPACITY);
    for (let i = 1; i <= 20; i++) {
      r.clock.advance(30);
      const n = 0.2 + i * 0.03;
      r.mr.knobMove(cc(r, n * 127), KEY, n);
      r.clock.advance(10);
      r.mr.knobSample(param(r, LAYER2, n));
    }
    r.clock.advance(600);
    const cue = Object.values(store().cues).find((c) => c.midiKey === KEY)!;
    expect(cue).toMatchObject({ oscAddress: LAYER2, name: 'Layer 2 · Opacity' });
    expect(cue.midiLearn).toEqual({ kind: 'float', address: LAYER2 });
    expect(clipsOfKey()[0].rec).toMatchObject({ float: { address: LAYER2, fromResolume: true } });
  });

  it('a move that learned nothing waits and is rewritten when a later move of the key learns', () => {
    const ROTATE = '/composition/layers/2/video/effects/transform/rotationz';
    for (let i = 0; i <= 10; i++) {
      r.mr.knobMove(cc(r, i * 12.7), KEY, i / 10);
      r.clock.advance(40);
    }
    r.clock.advance(600);
    const [waiting] = clipsOfKey();
    expect(waiting.keyframes).toEqual([
      { t: 0, v: 0 },
      { t: 1, v: 1 },
    ]);
    for (let i = 0; i <= 10; i++) {
      r.mr.knobMove(cc(r, 127 - i * 12.7), KEY, 1 - i / 10);
      r.clock.advance(10);
      r.mr.knobSample(param(r, ROTATE, 1 - i / 10));
      r.clock.advance(30);
    }
    r.clock.advance(600);
    const cue = Object.values(store().cues).find((c) => c.midiKey === KEY)!;
    expect(cue.oscAddress).toBe(ROTATE);
    // Both moves now hold degrees: the waiting one was rewritten in the learned address's unit.
    const byStart = clipsOfKey().sort((a, b) => a.startFrame - b.startFrame);
    // The second move starts between frames, so its curve is padded to t 0 and t 1.
    expect(byStart.map((c) => c.keyframes?.map((k) => k.v))).toEqual([
      [-180, 180],
      [180, 180, -180, -180],
    ]);
  });

  it('a fader sending only 0 records nothing', () => {
    for (let i = 0; i < 5; i++) {
      r.mr.knobMove(cc(r, 0), KEY, 0);
      r.clock.advance(40);
    }
    expect(clipsOfKey()).toHaveLength(1);
    r.clock.advance(600);
    expect(clipsOfKey()).toHaveLength(0);
    expect(r.mr.rec.take?.count).toBe(0);
    expect(store().midiRecInfo.count).toBe(0);
  });

  it('a fader that only sent 0 puts back the older clip it had cut', () => {
    const kf = [
      { t: 0, v: 0.5 },
      { t: 1, v: 0.5 },
    ];
    const at290 = { ...cc(r, 0), frame: 290 };
    const older = r.mr.recordClip(at290, { key: KEY, name: 'old', mode: 'float', dur: 30, keyframes: kf })!;
    for (let i = 0; i < 5; i++) {
      r.mr.knobMove(cc(r, 0), KEY, 0);
      r.clock.advance(40);
    }
    r.clock.advance(60);
    expect(store().clips[older.clipId].durationFrames).toBe(10); // cut while the fader moved
    r.clock.advance(600);
    expect(store().clips[older.clipId]).toMatchObject({ startFrame: 290, durationFrames: 30 });
    expect(clipsOfKey()).toHaveLength(1);
  });

  it('a knob moved over an earlier Float clip leaves its head and tail with cut keyframes', () => {
    const rising = [
      { t: 0, v: 0 },
      { t: 1, v: 0.6 },
    ];
    const at290 = { ...cc(r, 0), frame: 290 };
    const older = r.mr.recordClip(at290, { key: KEY, name: 'old', mode: 'float', dur: 60, keyframes: rising })!;
    for (let i = 0; i <= 10; i++) {
      r.mr.knobMove(cc(r, 127), KEY, 1); // frames 300 .. 312
      r.clock.advance(40);
    }
    r.clock.advance(600);
    const clips = clipsOfKey().sort((a, b) => a.startFrame - b.startFrame);
    expect(clips.map((c) => [c.startFrame, c.durationFrames])).toEqual([
      [290, 10],
      [300, 12],
      [312, 38],
    ]);
    expect(clips[0].id).toBe(older.clipId);
    const near = (v: number) => expect.closeTo(v, 9);
    expect(clips[0].keyframes).toEqual([
      { t: 0, v: near(0) },
      { t: 1, v: near(0.1) },
    ]);
    expect(clips[2].keyframes).toEqual([
      { t: 0, v: near(0.22) },
      { t: 1, v: near(0.6) },
    ]);
  });

  it('stopped-show knob frames advance at fps per second of real time', () => {
    r.clock.advance(5000);
    for (let i = 0; i <= 10; i++) {
      r.mr.knobMove(cc(r, i * 10, true), KEY, (i * 10) / 127);
      r.clock.advance(100);
    }
    const g = r.mr.knobGesture(KEY)!;
    expect(g.start).toBe(300);
    expect(g.pts.map((p) => Math.round(p.f))).toEqual([300, 303, 306, 309, 312, 315, 318, 321, 324, 327, 330]);
    r.clock.advance(600);
    const [clip] = clipsOfKey();
    expect(clip.durationFrames).toBe(30);
  });

  it('rebuilds the clip at most every 50 ms while the knob moves', () => {
    let writes = 0;
    const stop = useStore.subscribe((s, prev) => {
      if (s.clips !== prev.clips) writes++;
    });
    for (let i = 0; i < 20; i++) {
      r.mr.knobMove(cc(r, i), KEY, i / 127);
      r.clock.advance(10);
    }
    stop();
    // The first write records the clip; then one rebuild per 50 ms of moving.
    expect(writes).toBeGreaterThanOrEqual(3);
    expect(writes).toBeLessThanOrEqual(5);
  });

  it('a press that turned out to be a knob starts the curve at the press', () => {
    const pressAt = r.clock.now;
    r.clock.advance(200); // frame 306 by now
    r.mr.knobFromPress(cc(r, 64), KEY, 1, 300, pressAt);
    r.mr.knobMove(cc(r, 64), KEY, 64 / 127);
    const g = r.mr.knobGesture(KEY)!;
    expect(g.start).toBe(300);
    expect(g.t0).toBe(pressAt);
    expect(g.fromZero).toBe(false);
    expect(g.pts.map((p) => [p.f, p.n])).toEqual([
      [300, 1],
      [306, 64 / 127],
    ]);
  });

  it('a jump back of the playhead starts a new gesture', () => {
    r.mr.knobMove(cc(r, 10), KEY, 0.1);
    r.clock.advance(400);
    r.mr.knobMove(cc(r, 20), KEY, 0.2);
    const first = r.mr.knobGesture(KEY)!;
    r.mr.knobMove({ ...cc(r, 30), frame: 200 }, KEY, 0.3);
    expect(r.mr.knobGesture(KEY)).not.toBe(first);
    expect(r.mr.knobGesture(KEY)?.start).toBe(200);
    r.mr.endAllGestures();
    expect(r.mr.knobGesture(KEY)).toBeUndefined();
    expect(clipsOfKey().map((c) => c.startFrame).sort()).toEqual([200, 300]);
  });
});
