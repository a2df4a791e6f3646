// The rule Space is held to in both windows: one press plays or pauses once, however often the
// key bounced or was tapped twice in a hurry. Without imports, so the mini page can use it alone.

/** Two Spaces closer than this are one press: a bounce or a double tap must not toggle twice. */
export const SPACE_DEBOUNCE_MS = 180;

/**
 * Accepts a Space unless it came within SPACE_DEBOUNCE_MS of the last one accepted. Presses are
 * compared by when the key went down (the event's own time stamp), not by when the page got round
 * to them: on a busy machine two quick presses can reach a page far apart.
 */
export function createSpaceRule(): { accept(pressedAt: number): boolean } {
  let lastAt = -Infinity;
  return {
    accept(pressedAt) {
      if (Math.abs(pressedAt - lastAt) < SPACE_DEBOUNCE_MS) return false;
      lastAt = pressedAt;
      return true;
    },
  };
}

/** When a key went down, on the page's monotonic clock: its event's time stamp, else now. */
export function pressTime(timeStamp: number, now: () => number): number {
  return Number.isFinite(timeStamp) && timeStamp > 0 ? timeStamp : now();
}
