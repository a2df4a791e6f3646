// Song times as the notes show them. Seconds into a song arrive as floats from the store; negative or
// non-finite values count as 0 so a damaged note still renders.

const clean = (seconds: number): number => (Number.isFinite(seconds) && seconds > 0 ? seconds : 0);

/** Minutes, ":" and seconds with one decimal, e.g. 65.26 → "1:05.3" (rounded in tenths, so 59.96 → "1:00.0"). */
export function formatNoteTime(seconds: number): string {
  const tenths = Math.round(clean(seconds) * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = tenths - minutes * 600;
  return `${minutes}:${String(Math.floor(rest / 10)).padStart(2, '0')}.${rest % 10}`;
}

/** Whole minutes, ":" and whole seconds with two digits, e.g. 65.9 → "1:05". */
export function formatSongTime(seconds: number): string {
  const whole = Math.floor(clean(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
