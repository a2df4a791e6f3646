import { describe, expect, it } from 'vitest';
import {
  displayDecimals,
  drawnRadius,
  editorHeight,
  formatValue,
  hitRadius,
  hoverRadius,
  nearestPoint,
  pointCentre,
  pointRadius,
  readoutRows,
  shownPoints,
  tAtClientX,
  vAtClientY,
  valueRange,
  withDraggedPoint,
  withInsertedPoint,
  xOfT,
  yOfV,
  type KeyframeValueSpec,
} from './geometry';

const unit: KeyframeValueSpec = { kind: 'float', min: 0, max: 1, def: 0.5 };
const UNIT = valueRange(unit);

describe('keyframe geometry', () => {
  it('places points with a 2 px margin, the top of the range at the top', () => {
    expect([xOfT(0, 104), xOfT(0.5, 104), xOfT(1, 104)]).toEqual([2, 52, 102]);
    expect(xOfT(1, 3)).toBe(3); // a sliver of a clip still has one pixel of scale
    expect([yOfV(1, UNIT, 28), yOfV(0, UNIT, 28), yOfV(0.5, UNIT, 28)]).toEqual([2, 26, 14]);
    const flat = valueRange({ kind: 'float', min: 5, max: 5, def: 5 });
    expect(flat.span).toBe(1);
    expect(yOfV(5, flat, 28)).toBe(26);
  });

  it.each([
    [40, 28],
    [26, 14],
    [20, 14],
  ])('a lane %i px high gives an editor %i px high', (lane, height) => {
    expect(editorHeight(lane)).toBe(height);
  });

  it('reads fraction and value from the pointer, clamped to the box and rounded as written', () => {
    const box = { left: 100, top: 50, width: 104 };
    expect([tAtClientX(90, box), tAtClientX(152, box), tAtClientX(400, box)]).toEqual([0, 0.5, 1]);
    // Above and below the editor the value stops at the range's ends.
    expect(vAtClientY(0, box, 28, UNIT)).toBe(1);
    expect(vAtClientY(500, box, 28, UNIT)).toBe(0);
    expect(vAtClientY(50 + 2 + 24 / 3, box, 28, UNIT)).toBe(0.6667);
    const int = valueRange({ kind: 'int', min: 0, max: 10, def: 0 });
    expect(vAtClientY(50 + 2 + 24 / 3, box, 28, int)).toBe(7);
    const wide = valueRange({ kind: 'float', min: -1000, max: 1000, def: 0 });
    expect(vAtClientY(50 + 2 + 24 / 3, box, 28, wide)).toBe(333.3);
  });

  it('keeps a drawn point inside the box by its radius', () => {
    expect(pointCentre({ t: 0, v: 1 }, 5.5, 104, 28, UNIT)).toEqual({ x: 5.5, y: 5.5 });
    expect(pointCentre({ t: 1, v: 0 }, 5.5, 104, 28, UNIT)).toEqual({ x: 98.5, y: 22.5 });
    expect(pointCentre({ t: 0.5, v: 0.5 }, 5.5, 104, 28, UNIT)).toEqual({ x: 52, y: 14 });
  });

  it.each([
    ['an editor at its smallest', 14, 5],
    ['a default lane', 28, 7],
    ['a tall lane', 36, 10],
    ['a very tall lane', 100, 11],
  ])('point radius of %s', (_name, height, radius) => {
    expect(pointRadius(height)).toBe(radius);
  });

  it.each([
    ['selected', 'selected', 200, 2, 7],
    ['hovered', 'hovered', 200, 2, 6],
    ['plain with room', 'plain', 200, 2, 5.5],
    ['plain and dense', 'plain', 30, 4, 10 / 2.6],
    ['plain and crowded', 'plain', 10, 11, 2.5],
    ['selected stays full size when dense', 'selected', 10, 11, 7],
  ] as const)('drawn radius: %s', (_name, look, width, count, radius) => {
    expect(drawnRadius(look, 28, width, count)).toBeCloseTo(radius, 9);
  });

  it('hit and hover circles are generous', () => {
    expect([hitRadius(5.5), hitRadius(11)]).toEqual([24, 27]);
    expect([hoverRadius(28), hoverRadius(100)]).toEqual([26, 27]);
    const points = [
      { t: 0, v: 0 },
      { t: 0.5, v: 1 },
      { t: 1, v: 0 },
    ];
    expect(nearestPoint(points, 60, 4, 26, 104, 28, UNIT)).toBe(1);
    expect(nearestPoint(points, 30, 26, 26, 104, 28, UNIT)).toBe(-1);
  });
});

describe('keyframe edits', () => {
  it('shows two default points on a clip without its own', () => {
    expect(shownPoints(undefined, UNIT)).toEqual([
      { t: 0, v: 0.5 },
      { t: 1, v: 0.5 },
    ]);
    expect(shownPoints([], valueRange({ kind: 'float', min: 20, max: 500, def: 'x' }))[0].v).toBe(20);
    expect(shownPoints([{ t: 1, v: 2 }, { t: 0, v: 1 }], UNIT).map((p) => p.t)).toEqual([0, 1]);
  });

  const ends = [
    { t: 0, v: 0 },
    { t: 1, v: 1 },
  ];

  it.each([
    ['at the very start', 0, 0.005, 1],
    ['at the very end', 1, 0.995, 1],
    ['in the middle', 0.4, 0.4, 1],
  ])('a double-click %s adds a point inside the clip', (_name, t, placed, index) => {
    const added = withInsertedPoint(ends, t, 0.3);
    expect(added?.points[index]).toEqual({ t: placed, v: 0.3 });
    expect(added?.index).toBe(index);
    expect(added?.points.map((p) => p.t)).toEqual([...added!.points.map((p) => p.t)].sort((a, b) => a - b));
  });

  it('a double-click within 0.002 of a point adds nothing', () => {
    const three = [ends[0], { t: 0.5, v: 0.5 }, ends[1]];
    expect(withInsertedPoint(three, 0.502, 0.1)).toBeNull();
    expect(withInsertedPoint(three, 0.5025, 0.1)).not.toBeNull();
  });

  const four = [
    { t: 0, v: 0 },
    { t: 0.3, v: 0.2 },
    { t: 0.6, v: 0.8 },
    { t: 1, v: 1 },
  ];

  it.each([
    ['the first point keeps t 0', 0, 0.4, 0],
    ['the last point keeps t 1', 3, 0.4, 1],
    ['a middle point stops before its right neighbour', 1, 0.9, 0.598],
    ['a middle point stops after its left neighbour', 2, 0.1, 0.302],
    ['a middle point moves freely between them', 1, 0.45, 0.45],
  ])('dragging: %s', (_name, index, pointerT, placed) => {
    const next = withDraggedPoint(four, index, pointerT, 0.7);
    expect(next[index].t).toBeCloseTo(placed, 12);
    expect(next[index].v).toBe(0.7);
    expect(next.filter((_, i) => i !== index)).toEqual(four.filter((_, i) => i !== index));
  });
});

describe('value texts', () => {
  it.each([
    ['an int range', { kind: 'int', min: 0, max: 100, def: 0 }, 0],
    ['0..1', { kind: 'float', min: 0, max: 1, def: 0 }, 4],
    ['just over 0..1 within the slack', { kind: 'float', min: 0, max: 1.0001, def: 0 }, 4],
    ['0..1.01', { kind: 'float', min: 0, max: 1.01, def: 0 }, 3],
    ['-10..10', { kind: 'float', min: -10, max: 10, def: 0 }, 3],
    ['0..100', { kind: 'float', min: 0, max: 100, def: 0 }, 2],
    ['20..500 bpm', { kind: 'float', min: 20, max: 500, def: 120, unit: ' bpm' }, 2],
    ['-500..500', { kind: 'float', min: -500, max: 500, def: 0 }, 1],
    ['an empty range', { kind: 'float', min: 3, max: 3, def: 3 }, 4],
    ['no range at all', { kind: 'float', def: 0 }, 4],
  ] as Array<[string, KeyframeValueSpec, number]>)('display decimals of %s', (_name, spec, decimals) => {
    expect(displayDecimals(valueRange(spec))).toBe(decimals);
  });

  it('writes the unit after the value', () => {
    const tempo = valueRange({ kind: 'float', min: 20, max: 500, def: 120, unit: ' bpm' });
    expect(formatValue(120, tempo)).toBe('120.00 bpm');
    expect(formatValue(3, valueRange({ kind: 'int', min: 0, max: 8, def: 0 }))).toBe('3');
  });
});

describe('readout rows', () => {
  // An editor 404 px wide: x = 2 + 400 t. "0.5000" is 6 characters: 45.4 px plain, 50.8 strong.
  const at = (...ts: number[]) => ts.map((t) => ({ t, v: 0.5 }));
  const rows = (ts: number[], strong: number[] = []) =>
    readoutRows(at(...ts), 404, UNIT, (i) => strong.includes(i)).map((r) => [r.index, r.row, +r.left.toFixed(2)]);

  it.each([
    ['each takes the row that ends further left, the first on a tie', [0, 0.5], [], [[0, 0, 0], [1, 1, 200]]],
    ['a third point touching both rows is dropped', [0, 0.05, 0.1], [], [[0, 0, 0], [1, 1, 20]]],
    [
      'unless it is selected or hovered: then it goes on the first row',
      [0, 0.05, 0.1],
      [2],
      [[0, 0, 0], [1, 1, 20], [2, 0, 40]],
    ],
    ['the row with room that ends further left is taken', [0, 0.2, 0.3], [], [[0, 0, 0], [1, 1, 80], [2, 0, 120]]],
    ['a point near the end writes to its left', [0, 0.9], [], [[0, 0, 0], [1, 1, 318.6]]],
  ])('%s', (_name, ts, strong, expected) => {
    expect(rows(ts, strong)).toEqual(expected);
  });

  it('a strong readout is estimated wider', () => {
    const [plain] = readoutRows(at(0.9), 404, UNIT, () => false);
    const [strong] = readoutRows(at(0.9), 404, UNIT, () => true);
    expect(plain.left - strong.left).toBeCloseTo(6 * (6.8 - 5.9), 9);
    expect(strong.strong).toBe(true);
  });
});
