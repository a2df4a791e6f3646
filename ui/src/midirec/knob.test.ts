import { describe, expect, it } from 'vitest';
import { makeClip } from '../model/constructors';
import type { Clip } from '../model/types';
import {
  addSample,
  corr,
  curveFromResolume,
  earlyPick,
  gestureClip,
  gesturePos,
  knobValue,
  mappedPts,
  newGesture,
  pickParam,
  punchFloat,
  restorePunched,
  scoreParams,
  simplifyPoints,
  trimClip,
  valueInUnit,
  type KnobGesture,
  type KnobPoint,
} from './knob';

const FPS = 25;
const OPACITY = '/composition/layers/1/video/opacity';
const ROTATE = '/composition/layers/2/video/effects/transform/rotationz';

/** A running gesture starting at frame 100 at page time 1000, one point every 40 ms (1 frame). */
function sweep(from: number, to: number, steps: number, t0 = 1000): KnobGesture {
  const pts: KnobPoint[] = [];
  for (let i = 0; i <= steps; i++) {
    pts.push({ f: 100 + i, n: from + ((to - from) * i) / steps, at: t0 + i * 40 });
  }
  const g = newGesture({
    key: 'cc:1:7',
    clipId: 'clipA',
    cueId: 'cueA',
    folderId: 'fold',
    start: 100,
    pts,
    t0,
    stopped: false,
    fromZero: false,
  });
  return g;
}

function report(address: string, at: number, value: number, frame: number, prevMs?: number) {
  return { address, from: '127.0.0.1:7001', at, frame, running: true, value, prevMs };
}

/** Resolume following the knob through v = a + b × n, answering `lag` ms after each point. */
function follow(g: KnobGesture, address: string, a: number, b: number, lag = 10): void {
  for (const p of g.pts) addSample(g, report(address, p.at + lag, a + b * p.n, p.f), FPS);
}

describe('corr', () => {
  it.each([
    ['a rising line', [1, 2, 3, 4], [2, 4, 6, 8], 1],
    ['a falling line', [1, 2, 3], [3, 2, 1], -1],
    ['unrelated values', [1, 2, 3, 4], [1, -1, -1, 1], 0],
    ['one value only', [1], [1], 0],
    ['a list that does not vary', [0.5, 0.5, 0.5], [1, 2, 3], 0],
    ['a nearly flat list counts as flat', [0.5, 0.50000001, 0.5], [1, 2, 3], 0],
  ])('%s', (_case, a, b, r) => {
    expect(corr(a, b)).toBeCloseTo(r, 9);
  });
});

describe('knob values', () => {
  it.each([
    ['a CC value', { kind: 'cc', val: 127 }, 1],
    ['half a CC', { kind: 'cc', val: 63.5 }, 0.5],
    ['pitch bend reads the 14-bit value', { kind: 'pb', val: 64, fine: 16383 }, 1],
    ['pitch bend without fine value', { kind: 'pb', val: 0 }, 0],
    ['out of range clamps', { kind: 'cc', val: 300 }, 1],
  ])('%s', (_case, ev, n) => {
    expect(knobValue(ev)).toBeCloseTo(n, 9);
  });

  it.each([
    ['an address with no known value keeps 4 decimals', '/foo/bar', 0.123456, 0.1235],
    ['no address at all', '', 0.5, 0.5],
    ['a 0..1 parameter', OPACITY, 0.25, 0.25],
    ['a ranged parameter', ROTATE, 0.75, 90],
    ['an integer parameter is rounded', '/composition/layers/1/video/mixer/blendmode', 0.51, 20],
    ['a curved parameter uses its curve', '/composition/layers/1/clips/1/transport/position/behaviour/speed', 0.25, 1],
  ])('%s', (_case, address, v, out) => {
    expect(valueInUnit(address, v)).toBeCloseTo(out, 4);
  });

  it('a stopped gesture advances fps frames per second of real time from its start', () => {
    const g = { stopped: true, start: 250, t0: 5000 };
    expect(gesturePos(g, { frame: 250, stopped: true, at: 6000 }, FPS)).toBe(275);
    expect(gesturePos(g, { frame: 250, stopped: true, at: 5500 }, 30)).toBe(265);
    // A running event uses the clock position.
    expect(gesturePos(g, { frame: 300, stopped: false, at: 6000, pos: 300.4 }, FPS)).toBe(300.4);
    expect(gesturePos(null, { frame: -3, stopped: false, at: 0 }, FPS)).toBe(0);
  });
});

describe('simplifyPoints', () => {
  const p = (f: number, n: number) => ({ f, n });
  it.each([
    ['two points stay', [p(0, 0), p(10, 1)], 0.1, [p(0, 0), p(10, 1)]],
    ['a straight line keeps its ends', [p(0, 0), p(5, 0.5), p(10, 1)], 0.01, [p(0, 0), p(10, 1)]],
    ['a peak is kept', [p(0, 0), p(5, 1), p(10, 0)], 0.1, [p(0, 0), p(5, 1), p(10, 0)]],
    ['a bump within tolerance goes', [p(0, 0), p(5, 0.005), p(10, 0)], 0.01, [p(0, 0), p(10, 0)]],
    ['ends at one frame measure from the first', [p(3, 0), p(3, 0.5), p(3, 0)], 0.1, [p(3, 0), p(3, 0.5), p(3, 0)]],
    [
      'the farthest point splits, then each half again',
      [p(0, 0), p(2, 0.5), p(4, 0.2), p(6, 0.9), p(8, 0.9), p(10, 0)],
      0.05,
      [p(0, 0), p(2, 0.5), p(4, 0.2), p(6, 0.9), p(8, 0.9), p(10, 0)],
    ],
  ])('%s', (_case, pts, eps, out) => {
    expect(simplifyPoints(pts, eps)).toEqual(out);
  });
});

describe('choosing the parameter a knob moves', () => {
  it('a knob from 0.2 to 0.8 against a parameter moving 0.1 to 0.4 records Resolume values', () => {
    const g = sweep(0.2, 0.8, 24);
    follow(g, OPACITY, 0, 0.5);
    // Another parameter Resolume happened to report, unrelated to the knob.
    for (let i = 0; i < 6; i++) addSample(g, report(ROTATE, 1000 + i * 150, i % 2 ? 0.3 : 0.7, 100 + i), FPS);
    expect(pickParam(g)?.address).toBe(OPACITY);
    const curve = curveFromResolume(g, OPACITY);
    expect(curve).not.toBeNull();
    const values = curve!.pts.map((q) => q.n);
    expect(Math.min(...values)).toBeCloseTo(0.1, 6);
    expect(Math.max(...values)).toBeCloseTo(0.4, 6);
    const clip = gestureClip({ ...g, ...curve! }, OPACITY, true);
    expect(clip.startFrame).toBe(100);
    expect(clip.durationFrames).toBe(24);
    // A straight move simplifies to its two ends, in Resolume's values.
    expect(clip.keyframes).toEqual([
      { t: 0, v: 0.1 },
      { t: 1, v: 0.4 },
    ]);
  });

  it('without a good fit the raw reports become the curve, led by the value before', () => {
    const g = sweep(0.2, 0.8, 10);
    g.before.set(OPACITY, 0.05);
    // Reports start late and jump about: no straight line fits.
    const vals = [0.3, 0.9, 0.2, 0.7];
    vals.forEach((v, i) => addSample(g, report(OPACITY, 1200 + i * 60, v, 105 + i), FPS));
    expect(mappedPts(g, OPACITY)).toBeNull();
    const curve = curveFromResolume(g, OPACITY)!;
    expect(curve.pts.map((q) => [q.f, q.n])).toEqual([
      [100, 0.05],
      [105, 0.3],
      [106, 0.9],
      [107, 0.2],
      [108, 0.7],
    ]);
  });

  it('a parameter already moving is chosen only with at least 4 samples and r >= 0.8', () => {
    const busyReport = (i: number, v: number) => report(OPACITY, 1000 + i * 120, v, 100 + i, 200);
    const cases: Array<[string, number[], boolean]> = [
      ['three samples that follow', [0.2, 0.4, 0.6], false],
      ['four samples that follow', [0.2, 0.4, 0.6, 0.8], true],
      ['four samples that do not follow', [0.5, 0.2, 0.6, 0.1], false],
    ];
    for (const [name, vals, chosen] of cases) {
      const g = sweep(0.1, 0.9, 20);
      vals.forEach((v, i) => addSample(g, busyReport(i, v), FPS));
      expect(scoreParams(g)[0].busy, name).toBe(true);
      expect(pickParam(g)?.address ?? null, name).toBe(chosen ? OPACITY : null);
    }
  });

  it('a calm parameter wins over a busy one that fits better', () => {
    // Opacity changed 30 ms before the first report, which is long before the knob moved.
    const gBusy = sweep(0.1, 0.9, 20);
    for (const p of gBusy.pts) addSample(gBusy, report(OPACITY, p.at + 5, p.n, p.f, 900), FPS);
    addSample(gBusy, report(ROTATE, 1100, 0.5, 101), FPS);
    expect(pickParam(gBusy)?.address).toBe(ROTATE);
  });

  it('a report only counts as busy when its previous change came before the knob moved', () => {
    const g = sweep(0.1, 0.9, 20);
    addSample(g, report(OPACITY, 1100, 0.3, 102, 50), FPS); // previous change at 1050: after t0
    addSample(g, report(ROTATE, 1100, 0.3, 102, 1100), FPS); // older than 1 s: not moving
    addSample(g, report('/composition/master', 1100, 0.3, 102, 200), FPS); // 900 < 960
    const busy = Object.fromEntries(scoreParams(g).map((s) => [s.address, s.busy]));
    expect(busy).toEqual({ [OPACITY]: false, [ROTATE]: false, '/composition/master': true });
  });

  it('reports later than 400 ms after the last move are not samples', () => {
    const g = sweep(0.1, 0.9, 4); // last move at 1160
    expect(addSample(g, report(OPACITY, 1560, 0.3, 110), FPS)).toBe(true);
    expect(addSample(g, report(OPACITY, 1561, 0.3, 110), FPS)).toBe(false);
    expect(g.learn.get(OPACITY)?.n).toBe(1);
  });

  it('an early learn waits for a clear winner and never takes another gesture’s address', () => {
    const g = sweep(0.1, 0.9, 20);
    follow(g, OPACITY, 0, 1);
    addSample(g, report(ROTATE, 1100, 0.5, 102), FPS);
    expect(earlyPick(g, new Set())).toBeNull(); // rotation has too few samples to rule it out
    for (let i = 0; i < 4; i++) addSample(g, report(ROTATE, 1200 + i * 100, 0.5, 104 + i), FPS);
    expect(earlyPick(g, new Set())?.address).toBe(OPACITY);
    expect(earlyPick(g, new Set([OPACITY]))?.address).toBe(ROTATE);
    const alias = sweep(0.1, 0.9, 20);
    follow(alias, '/composition/selectedlayer/video/opacity', 0, 1);
    expect(earlyPick(alias, new Set())).toBeNull();
  });

  it('an address named "__proto__" is an ordinary entry', () => {
    const g = sweep(0.1, 0.9, 20);
    follow(g, '__proto__', 0, 1);
    expect(scoreParams(g).map((s) => s.address)).toEqual(['__proto__']);
    expect(({} as Record<string, unknown>).n).toBeUndefined();
  });
});

describe('mappedPts', () => {
  it('fits the lag Resolume answers with and maps every knob point', () => {
    const g = sweep(0.2, 0.8, 24);
    follow(g, OPACITY, 0.1, 0.5, 25);
    const m = mappedPts(g, OPACITY)!;
    expect(m.step).toBeCloseTo(0.5 / 127, 9);
    expect(m.pts).toHaveLength(g.pts.length);
    expect(m.pts[0].n).toBeCloseTo(0.2, 6);
    expect(m.pts[m.pts.length - 1].n).toBeCloseTo(0.5, 6);
  });

  it('uses the known slope from the previous gesture and the value before', () => {
    const g = sweep(0.2, 0.8, 24);
    g.prevN = 0.2;
    g.before.set(OPACITY, 0.6);
    // Resolume inverts the knob: 0.2 -> 0.6 and 0.8 -> 0.3.
    follow(g, OPACITY, 0.7, -0.5);
    const m = mappedPts(g, OPACITY)!;
    expect(m.pts[0].n).toBeCloseTo(0.6, 6);
    expect(m.pts[m.pts.length - 1].n).toBeCloseTo(0.3, 6);
  });

  it.each([
    ['fewer than 3 samples', 2, 0],
    ['a last sample older than the last knob point', 25, -100],
  ])('gives nothing with %s', (_case, count, lastShift) => {
    const g = sweep(0.2, 0.8, 24);
    g.pts.slice(0, count).forEach((p, i, all) => {
      const at = i === all.length - 1 ? p.at + lastShift : p.at;
      addSample(g, report(OPACITY, at, 0.5 * p.n, p.f), FPS);
    });
    expect(mappedPts(g, OPACITY)).toBeNull();
  });
});

describe('gestureClip', () => {
  it('puts keyframes at t 0 and t 1 and spans the furthest frame', () => {
    const g = newGesture({
      key: 'cc:1:1',
      clipId: 'c',
      cueId: 'q',
      folderId: 'f',
      start: 10,
      pts: [
        { f: 12, n: 0.5, at: 0 },
        { f: 14.5, n: 1, at: 100 },
      ],
      t0: 0,
      stopped: false,
      fromZero: false,
    });
    g.lastF = 16;
    expect(gestureClip(g, ROTATE, false)).toEqual({
      startFrame: 10,
      durationFrames: 6,
      keyframes: [
        { t: 0, v: 0 },
        { t: 0.333333, v: 0 },
        { t: 0.75, v: 180 },
        { t: 1, v: 180 },
      ],
    });
  });

  it('while running shows what Resolume reported for the cue address', () => {
    const g = sweep(0.2, 0.8, 4);
    follow(g, OPACITY, 0, 0.5, 0);
    const shape = gestureClip(g, OPACITY, false);
    expect(shape.keyframes.map((k) => k.v)).toEqual([0.1, 0.175, 0.25, 0.325, 0.4]);
  });
});

describe('punchFloat', () => {
  // An older Float clip of the same cue over frames 0..100, rising 0 -> 100.
  function older(): Clip {
    const clip = makeClip('cueA', 'R1', 0, 100, '#fff', 'knob');
    return {
      ...clip,
      id: 'old',
      folderId: 'fold',
      keyframes: [
        { t: 0, v: 0 },
        { t: 0.5, v: 50 },
        { t: 1, v: 100 },
      ],
    };
  }
  const gestureOver = (start: number, dur: number) => {
    const g = sweep(0.2, 0.8, 4);
    return { g, newClip: { startFrame: start, durationFrames: dur, track: 'R1' } };
  };

  it('a move over the middle of an older clip leaves its head and tail with cut keyframes', () => {
    const clips: Record<string, Clip> = { old: older() };
    const { g, newClip } = gestureOver(20, 20);
    const patch = punchFloat(clips, g, newClip, true, FPS);
    const head = patch.get('old')!;
    expect([head.startFrame, head.durationFrames]).toEqual([0, 20]);
    expect(head.keyframes).toEqual([
      { t: 0, v: 0 },
      { t: 1, v: 20 },
    ]);
    const tailId = g.after.get('old')!;
    const tail = patch.get(tailId)!;
    expect(tail.id).toBe(tailId);
    expect([tail.startFrame, tail.durationFrames]).toEqual([40, 60]);
    expect(tail.keyframes).toEqual([
      { t: 0, v: 40 },
      { t: 0.166667, v: 50 },
      { t: 1, v: 100 },
    ]);
  });

  it('cuts from the original on each rebuild, reuses the tail id and keeps a margin while running', () => {
    const clips: Record<string, Clip> = { old: older() };
    const { g, newClip } = gestureOver(20, 5);
    const first = punchFloat(clips, g, newClip, false, FPS); // margin ceil(0.62 × 25) = 16
    for (const [id, c] of first) if (c) clips[id] = c;
    const tailId = g.after.get('old')!;
    expect(clips[tailId].startFrame).toBe(41);
    const again = punchFloat(clips, g, newClip, false, FPS);
    expect(again.size).toBe(0); // nothing changed: nothing written
    const grown = punchFloat(clips, g, { ...newClip, durationFrames: 30 }, true, FPS);
    expect(grown.get(tailId)?.startFrame).toBe(50);
    expect(grown.has('old')).toBe(false); // its head did not change
  });

  it('a move from before the older clip keeps only its tail under the old id, or deletes it', () => {
    const clips: Record<string, Clip> = { old: older() };
    const { g, newClip } = gestureOver(0, 30);
    expect(punchFloat(clips, g, newClip, true, FPS).get('old')?.startFrame).toBe(30);
    const { g: g2, newClip: whole } = gestureOver(0, 120);
    const patch = punchFloat(clips, g2, whole, true, FPS);
    expect(patch.has('old') && patch.get('old')).toBe(null);
  });

  it('leaves other cues, other lanes and music alone', () => {
    const base = older();
    const clips: Record<string, Clip> = {
      otherCue: { ...base, id: 'otherCue', cueId: 'cueB' },
      otherLane: { ...base, id: 'otherLane', track: 'R2' },
      music: { ...base, id: 'music', isMusic: true },
    };
    const { g, newClip } = gestureOver(20, 20);
    expect(punchFloat(clips, g, newClip, true, FPS).size).toBe(0);
  });

  it('a gesture that recorded nothing puts the cut clip back and removes its tail', () => {
    const clips: Record<string, Clip> = { old: older() };
    const { g, newClip } = gestureOver(20, 20);
    for (const [id, c] of punchFloat(clips, g, newClip, true, FPS)) if (c) clips[id] = c;
    const patch = restorePunched(clips, g);
    expect(patch.get('old')).toEqual(older());
    expect(patch.get(g.after.get('old')!)).toBe(null);
  });
});

describe('trimClip', () => {
  it('a clip without keyframes only moves its edges, at least one frame long', () => {
    const clip = makeClip('q', 'R1', 10, 50, '#fff', 'x');
    expect(trimClip(clip, 20, 20)).toMatchObject({ startFrame: 20, durationFrames: 1 });
    expect(trimClip(clip, 20, 20).keyframes).toBeUndefined();
  });
});
