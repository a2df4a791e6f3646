import { describe, expect, it } from 'vitest';
import { laneIndexAt, laneTop, REC_HEAD_H, recLaneOrder } from './recRows';

describe('REC block among the lanes', () => {
  const tracks = [
    { id: 'r1', kind: 'rec' },
    { id: 'v1', kind: 'video' },
    { id: 'r2', kind: 'rec' },
    { id: 'a1', kind: 'audio' },
  ];

  it.each([
    ['unfolded: REC lanes after the others', true, ['v1', 'a1', 'r1', 'r2']],
    ['folded: REC lanes hidden', false, ['v1', 'a1']],
  ])('%s', (_name, shown, ids) => {
    const { lanes, recStart } = recLaneOrder(tracks, shown);
    expect(lanes.map((lane) => lane.id)).toEqual(ids);
    expect(recStart).toBe(2);
  });

  // Two ordinary lanes of 40 px, the notes lane (none, or 56 px), the head row, then REC lanes.
  it.each([
    [0, 0, 0],
    [0, 79, 1],
    [0, 80, -1],
    [0, 80 + REC_HEAD_H - 1, -1],
    [0, 80 + REC_HEAD_H, 2],
    [0, 80 + REC_HEAD_H + 40, 3],
    [56, 80, -1],
    [56, 80 + 56 + REC_HEAD_H - 1, -1],
    [56, 80 + 56 + REC_HEAD_H, 2],
    [56, 80 + 56 + REC_HEAD_H + 40, 3],
  ])('notes lane %i px: y %i is lane %i, and each lane starts at its own top', (notes, y, index) => {
    expect(laneIndexAt(y, 40, 2, notes)).toBe(index);
    if (index >= 0) expect(laneIndexAt(laneTop(index, 40, 2, notes), 40, 2, notes)).toBe(index);
  });

  // The notes lane used to be drawn below the REC lanes while clicks still counted it above them.
  it('puts a REC lane below the notes lane, not under it', () => {
    expect(laneTop(2, 40, 2, 56)).toBe(80 + 56 + REC_HEAD_H);
    expect(laneTop(1, 40, 2, 56)).toBe(40);
  });
});
