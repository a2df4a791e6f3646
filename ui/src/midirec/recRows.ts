// Where the REC block sits among the timeline's lanes: the ordinary lanes first, then the notes
// lane (when the folder has music), then the REC head row (always there while a folder is shown),
// then the REC lanes while the block is unfolded. Lanes are counted in that order; only the notes
// lane and the head row between the two groups break the even spacing.

/** Height of the REC head row in pixels. */
export const REC_HEAD_H = 30;

/** The lanes in display order and the index of the first REC lane (= the ordinary lane count). */
export function recLaneOrder<T extends { kind: string }>(tracks: readonly T[], shown: boolean): { lanes: T[]; recStart: number } {
  const plain = tracks.filter((track) => track.kind !== 'rec');
  return { lanes: shown ? [...plain, ...tracks.filter((track) => track.kind === 'rec')] : plain, recStart: plain.length };
}

/** The top of lane `index`; `notesHeight` is the notes lane's height (0 when it is not drawn). */
export function laneTop(index: number, height: number, recStart: number, notesHeight = 0): number {
  return index * height + (index >= recStart ? notesHeight + REC_HEAD_H : 0);
}

/**
 * The index of the lane at `y` (from the top of the lanes), or -1 on the notes lane or the REC
 * head row between the ordinary lanes and the REC lanes.
 */
export function laneIndexAt(y: number, height: number, recStart: number, notesHeight = 0): number {
  const gapTop = recStart * height;
  if (y < gapTop) return Math.floor(y / height);
  const gap = notesHeight + REC_HEAD_H;
  if (y < gapTop + gap) return -1;
  return recStart + Math.floor((y - gapTop - gap) / height);
}
