// Where the REC block sits among the timeline's lanes: the ordinary lanes first, then the REC
// head row (always there while a folder is shown), then the REC lanes while the block is
// unfolded. Lanes are counted in that order; only the head row breaks the even spacing.

/** Height of the REC head row in pixels. */
export const REC_HEAD_H = 30;

/** The lanes in display order and the index of the first REC lane (= the ordinary lane count). */
export function recLaneOrder<T extends { kind: string }>(tracks: readonly T[], shown: boolean): { lanes: T[]; recStart: number } {
  const plain = tracks.filter((track) => track.kind !== 'rec');
  return { lanes: shown ? [...plain, ...tracks.filter((track) => track.kind === 'rec')] : plain, recStart: plain.length };
}

/** The top of lane `index`. */
export function laneTop(index: number, height: number, recStart: number): number {
  return index * height + (index >= recStart ? REC_HEAD_H : 0);
}

/** The index of the lane at `y` (from the top of the lanes), or -1 on the REC head row. */
export function laneIndexAt(y: number, height: number, recStart: number): number {
  const headTop = recStart * height;
  if (y < headTop) return Math.floor(y / height);
  if (y < headTop + REC_HEAD_H) return -1;
  return recStart + Math.floor((y - headTop - REC_HEAD_H) / height);
}
