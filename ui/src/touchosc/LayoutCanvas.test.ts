import { describe, expect, it } from 'vitest';
import { paintLayout, surfaceColor } from './LayoutCanvas';
import { layoutNode } from './testNodes';
import type { Layout } from './types';

/** A 2D context that records the boxes stroked, with the dash in force, and the texts filled. */
function recorder() {
  const strokes: Array<{ x: number; y: number; w: number; h: number; dashed: boolean }> = [];
  const texts: string[] = [];
  let dash: number[] = [];
  const saved: number[][] = [];
  const ctx = {
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    globalAlpha: 1,
    font: '',
    textAlign: 'center',
    textBaseline: 'middle',
    save: () => saved.push(dash),
    restore: () => {
      dash = saved.pop() ?? [];
    },
    setLineDash: (d: number[]) => {
      dash = d;
    },
    strokeRect: (x: number, y: number, w: number, h: number) => strokes.push({ x, y, w, h, dashed: dash.length > 0 }),
    fillText: (text: string) => texts.push(text),
    fillRect: () => undefined,
    beginPath: () => undefined,
    rect: () => undefined,
    ellipse: () => undefined,
    clip: () => undefined,
    fill: () => undefined,
    stroke: () => undefined,
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, strokes, texts };
}

const root = layoutNode({ id: 'root', type: 'GROUP', depth: 0, w: 400, h: 300, interactive: false });

describe('paintLayout', () => {
  it('draws only the shown page and marks unmapped controls with a dashed inner outline when large enough', () => {
    const mappedBtn = layoutNode({ id: 'a', x: 10, y: 10 });
    const smallBtn = layoutNode({ id: 'b', x: 200, y: 10, w: 12, h: 12 });
    const otherPage = layoutNode({ id: 'c', x: 10, y: 150, pg: [['pager', 1]] });
    const label = layoutNode({ id: 'l', type: 'LABEL', text: 'One\nTwo', interactive: false, pg: [['pager', 1]] });
    const layout: Layout = { w: 400, h: 300, nodes: [root, mappedBtn, smallBtn, otherPage, label], pagers: [], name: '', lights: 0 };

    const first = recorder();
    paintLayout(first.ctx, layout, 0.5, new Map(), new Set([mappedBtn]));
    // Mapped: one plain outline; small unmapped (6 px): plain outline only; the other page: nothing.
    expect(first.strokes.map((s) => [s.x, s.dashed])).toEqual([
      [5.5, false],
      [100.5, false],
    ]);
    expect(first.texts).toEqual([]);

    const second = recorder();
    paintLayout(second.ctx, layout, 0.5, new Map([['pager', 1]]), new Set([mappedBtn]));
    // The second page: its label's two lines and the unmapped control with its dashed inner box.
    expect(second.texts).toEqual(['One', 'Two']);
    expect(second.strokes.filter((s) => s.y > 70).map((s) => s.dashed)).toEqual([false, true]);
  });

  it("takes the root's colour for the surface only when it has a background", () => {
    const withBg = { w: 1, h: 1, nodes: [{ ...root, color: 'rgba(1, 2, 3, 1)', bg: true }], pagers: [], name: '', lights: 0 };
    const noBg = { ...withBg, nodes: [{ ...root, color: 'rgba(1, 2, 3, 1)', bg: false }] };
    expect(surfaceColor(withBg)).toBe('rgba(1, 2, 3, 1)');
    expect(surfaceColor(noBg)).toBe('#0b0c10');
  });
});
