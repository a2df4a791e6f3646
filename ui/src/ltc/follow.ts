// Two decisions of the LTC drive, kept pure: which folder a timecode falls into, and whether a
// frame of a reader that does not say so itself continues the timecode, resumes it or jumps.

export interface OffsetFolder {
  id: string;
  offsetFrames: number;
}

/** A folder's place on the timecode: negative (or unreadable) offsets count as 0. */
export function folderStart(folder: OffsetFolder): number {
  const offset = Number(folder.offsetFrames);
  return Number.isFinite(offset) ? Math.max(0, offset) : 0;
}

/**
 * The folder that absolute frame `frame` plays. The playing folder keeps playing while the
 * frame lies in it; otherwise the folder with the greatest start at or below the frame wins,
 * the playing or active one among folders that start together; below every start, the
 * earliest folder. When all folders start together, the playing, else the active folder.
 */
export function pickLtcFolder<F extends OffsetFolder>(
  folders: readonly F[],
  playingId: string | null,
  activeId: string | null,
  frame: number,
): F | null {
  if (folders.length === 0) return null;
  const byId = (id: string | null) => (id === null ? undefined : folders.find((f) => f.id === id));
  const playing = byId(playingId);
  const first = folderStart(folders[0]);
  if (folders.every((f) => folderStart(f) === first)) return playing ?? byId(activeId) ?? folders[0];

  if (playing) {
    const start = folderStart(playing);
    const later = folders.some((f) => f !== playing && folderStart(f) > start && folderStart(f) <= frame);
    if (start <= frame && !later) return playing;
  }

  const preferred = (f: F) => f.id === playingId || f.id === activeId;
  const better = (candidate: F, best: F | null, wantGreater: boolean): boolean => {
    if (best === null) return true;
    const a = folderStart(candidate);
    const b = folderStart(best);
    if (a !== b) return wantGreater ? a > b : a < b;
    return preferred(candidate) && !preferred(best);
  };
  let reached: F | null = null;
  let earliest: F | null = null;
  for (const folder of folders) {
    if (folderStart(folder) <= frame && better(folder, reached, true)) reached = folder;
    if (better(folder, earliest, false)) earliest = folder;
  }
  return reached ?? earliest;
}

/** The reference a frame of a reader without its own jump flags is checked against. */
export interface ContinuityState {
  /** The last accepted label count, or null before the first. */
  last: number | null;
  lastAt: number;
  /** A label waiting for a second frame to confirm it. */
  pend: number | null;
  pendAt: number;
}

export function freshContinuity(): ContinuityState {
  return { last: null, lastAt: 0, pend: null, pendAt: 0 };
}

export type Continuity = 'accept' | 'resume' | 'jump' | 'drop';

/**
 * Classifies one frame (label count `raw`, at `now` ms, `fps` frames per second) and updates
 * the state. A frame that neither continues nor resumes the last accepted one waits as the
 * pending value until the next frame continues it, so a single misread label never moves the
 * show: the first frame after a start and the first after a jump are held back.
 */
export function classifyFrame(state: ContinuityState, raw: number, now: number, fps: number): Continuity {
  const continues = (ref: number, refAt: number): boolean => {
    const elapsed = ((now - refAt) / 1000) * fps;
    return Math.abs(raw - (ref + elapsed)) <= 2 + 0.02 * elapsed;
  };
  const take = (): void => {
    state.last = raw;
    state.lastAt = now;
    state.pend = null;
  };
  if (state.last !== null) {
    if (raw === state.last) return 'accept';
    if (continues(state.last, state.lastAt)) {
      take();
      return 'accept';
    }
    const step = raw - state.last;
    if (now - state.lastAt >= 200 && step >= -2 && step <= 4) {
      take();
      return 'resume';
    }
  }
  if (state.pend !== null && state.pend !== raw && continues(state.pend, state.pendAt)) {
    const hadLast = state.last !== null;
    take();
    return hadLast ? 'jump' : 'accept';
  }
  state.pend = raw;
  state.pendAt = now;
  return 'drop';
}
