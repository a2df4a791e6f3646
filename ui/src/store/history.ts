// Module values of the undo history: the snapshot of an open coalesced edit with its timer, the
// edit counter the file operations read, and the quiet flag under which a load replaces the
// show without counting as an edit. The timer runs on an injectable clock so tests can step it.

import type { Snapshot } from '../model/types';

export const HISTORY_LIMIT = 60;
export const COALESCE_MS = 900;

export interface HistoryClock {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: HistoryClock = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const historyModule = {
  clock: realClock as HistoryClock,
  pendingSnapshot: null as Snapshot | null,
  timer: null as unknown,
  /** Running gestures: while one runs, its open edit does not close on the timer. */
  holds: 0,
  editSeq: 0,
  quietEdits: false,
  /**
   * What the dirty signature was when the show last matched its file (opened, saved, new), or
   * null when that is not known; an undo back to it clears the unsaved mark.
   */
  savedSignature: null as unknown[] | null,
};

export function setHistoryClock(clock: HistoryClock | null): void {
  historyModule.clock = clock ?? realClock;
}

/** How many edits changed the project since the page loaded; a save compares it. */
export function getEditSeq(): number {
  return historyModule.editSeq;
}

/** Runs fn with quietEdits set: what it changes is not an edit. */
export function quietly<T>(fn: () => T): T {
  const before = historyModule.quietEdits;
  historyModule.quietEdits = true;
  try {
    return fn();
  } finally {
    historyModule.quietEdits = before;
  }
}

/** The list with item appended, the oldest dropped beyond the limit. */
export function appendCapped<T>(list: T[], item: T): T[] {
  const next = [...list, item];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

export function prependCapped<T>(list: T[], item: T): T[] {
  const next = [item, ...list];
  return next.length > HISTORY_LIMIT ? next.slice(0, HISTORY_LIMIT) : next;
}
