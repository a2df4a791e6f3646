import { describe, expect, it } from 'vitest';
import type { MiniClip, MiniFolder } from '../types';
import { drawTimeline, type DrawInput } from './draw';

/** A 2D context that records the texts it was asked to write and counts every other call. */
function recordingContext() {
  const texts: string[] = [];
  let calls = 0;
  const target = {
    measureText: (text: string) => ({ width: Array.from(text).length * 6 }),
    fillText: (text: string) => void texts.push(text),
  };
  const ctx = new Proxy(target as object, {
    get(obj, key) {
      if (key in obj) return (obj as Record<string | symbol, unknown>)[key];
      return () => void (calls += 1);
    },
    set() {
      return true;
    },
  }) as CanvasRenderingContext2D;
  return { ctx, texts, calls: () => calls };
}

const clip = (id: string, start: number, dur: number, ln: number, extra: Partial<MiniClip> = {}): MiniClip => ({
  id,
  tr: ln === 1 ? 'a1' : 'v1',
  ln,
  start,
  dur,
  name: id,
  color: '#3dffa0',
  ...extra,
});

const folder: MiniFolder = {
  id: 'f1',
  name: 'Song',
  offset: 0,
  color: '#ff0000',
  ph: 0,
  lanes: [
    { id: 'v1', n: 'Video', k: 'v', lk: false },
    { id: 'a1', n: 'Audio', k: 'a', lk: true },
  ],
  clips: [clip('a', 0, 250, 0), clip('b', 500, 100, 0), clip('song', 0, 1000, 1, { music: 1, ao: 0, ad: 40, wp: '08f' })],
};

const input = (over: Partial<DrawInput> = {}): DrawInput => ({
  width: 1064,
  height: 400,
  dpr: 2,
  fontSize: 10,
  fps: 25,
  folder,
  selection: new Set(),
  overrides: new Map(),
  hidden: new Set(),
  playhead: 0,
  zoom: 0,
  pan: null,
  marquee: null,
  tip: null,
  ...over,
});

describe('drawTimeline', () => {
  it('returns the geometry of the whole folder with a rectangle per clip, selected ones on top', () => {
    const { ctx } = recordingContext();
    const g = drawTimeline(ctx, input({ selection: new Set(['a']) }));
    // Content ends at 1000 frames, two seconds more: 1050 frames over 1000 device pixels.
    expect(g).toMatchObject({ labelW: 64, rulerH: 29, lanes: 2, fit: 1050, span: 1050, viewStart: 0, playheadX: 64 });
    expect(g.clips.map((r) => r.id)).toEqual(['b', 'song', 'a']);
    const b = g.clips[0];
    expect(b.x).toBeCloseTo(64 + 500 * (1000 / 1050));
    expect(b.w).toBeCloseTo(100 * (1000 / 1050));
    expect(b.y).toBeCloseTo(29 + 0.16 * 20);
    expect(g.clips[1].lane).toBe(1);
  });

  it('draws previews instead of the published clips and leaves locally deleted ones out', () => {
    const { ctx } = recordingContext();
    const moved = { ...folder.clips![1], start: 100, ln: 0 };
    const g = drawTimeline(ctx, input({ overrides: new Map([['b', moved]]), hidden: new Set(['a']) }));
    expect(g.clips.map((r) => r.id)).toEqual(['b', 'song']);
    expect(g.clips[0].x).toBeCloseTo(64 + 100 * (1000 / 1050));
  });

  it('shows V1 and A1 for a folder without lanes of its own', () => {
    const { ctx, texts } = recordingContext();
    const g = drawTimeline(ctx, input({ folder: { ...folder, lanes: [], clips: [] } }));
    expect(g.lanes).toBe(2);
    expect(texts).toEqual(expect.arrayContaining(['V1', 'A1']));
  });

  it('marks locked lanes and labels clips with their flags', () => {
    const { ctx, texts } = recordingContext();
    const flagged = clip('x', 0, 1000, 0, { name: 'Intro', hid: 1, hold: 1, kf: [[0, 0], [1, 1]] });
    drawTimeline(ctx, input({ folder: { ...folder, clips: [flagged] } }));
    expect(texts).toEqual(expect.arrayContaining(['Audio 🔒', '⊘ P Intro ⟿']));
  });

  it('draws nothing on a canvas below 10 × 10 device pixels', () => {
    const { ctx, calls } = recordingContext();
    drawTimeline(ctx, input({ width: 9, height: 300 }));
    expect(calls()).toBe(0);
  });
});
