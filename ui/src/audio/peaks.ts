// Waveform peaks as one hex digit per column: the compact form in which songs travel to the
// remote page and the mini window. Peak lists are never changed in place (the store replaces
// them), so a result can be kept per list and column count for as long as the list lives.

export const DEFAULT_HEX_COLUMNS = 900;

const cache = new WeakMap<readonly unknown[], Map<number, string>>();

/**
 * The peaks (0..1) reduced to at most `columns` columns, each the largest peak of its slice
 * times 15, rounded, as one lower-case hex digit; null for a missing or empty list.
 */
export function peaksToHex(peaks: readonly unknown[] | null | undefined, columns = DEFAULT_HEX_COLUMNS): string | null {
  if (!Array.isArray(peaks) || peaks.length === 0) return null;
  const wanted = Number.isFinite(columns) ? Math.max(1, Math.floor(columns)) : DEFAULT_HEX_COLUMNS;
  let byColumns = cache.get(peaks);
  const cached = byColumns?.get(wanted);
  if (cached !== undefined) return cached;

  const length = peaks.length;
  const n = Math.min(wanted, length);
  let digits = '';
  for (let i = 0; i < n; i++) {
    const start = Math.floor((i * length) / n);
    const end = Math.max(start + 1, Math.floor(((i + 1) * length) / n));
    let max = 0;
    for (let j = start; j < end; j++) {
      const value = peaks[j];
      if (typeof value === 'number' && value > max) max = value;
    }
    digits += Math.min(15, Math.max(0, Math.round(max * 15))).toString(16);
  }

  if (!byColumns) {
    byColumns = new Map();
    cache.set(peaks, byColumns);
  }
  byColumns.set(wanted, digits);
  return digits;
}
