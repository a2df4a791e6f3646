// The readable name of a Resolume address: which group, layer, column, clip or deck it targets.

type SlotKind = 'groups' | 'layergroups' | 'layers' | 'columns' | 'clips' | 'decks';

const ORDER: readonly SlotKind[] = ['groups', 'layergroups', 'layers', 'columns', 'clips', 'decks'];
const LONG: Record<SlotKind, string> = {
  groups: 'Group',
  layergroups: 'Group',
  layers: 'Layer',
  columns: 'Column',
  clips: 'Clip',
  decks: 'Deck',
};
const SHORT: Record<SlotKind, string> = {
  groups: 'G',
  layergroups: 'G',
  layers: 'L',
  columns: 'Col',
  clips: 'C',
  decks: 'D',
};

const isSlotKind = (segment: string): segment is SlotKind => (ORDER as readonly string[]).includes(segment);

/** The number after each slot segment of the path; a later one of a kind replaces an earlier. */
function slotNumbers(address: string): Partial<Record<SlotKind, string>> {
  const numbers: Partial<Record<SlotKind, string>> = {};
  const segments = address.split('/');
  for (let i = 0; i + 1 < segments.length; i += 1) {
    const segment = segments[i];
    if (isSlotKind(segment) && /^\d+$/.test(segments[i + 1])) numbers[segment] = segments[i + 1];
  }
  // A layer's clip sits in the column of the same number.
  if (numbers.clips !== undefined && numbers.layers !== undefined && numbers.columns === undefined) {
    numbers.columns = numbers.clips;
  }
  return numbers;
}

function build(address: string, short: boolean): string {
  const numbers = slotNumbers(address);
  const parts: string[] = [];
  for (const kind of ORDER) {
    const n = numbers[kind];
    if (n === undefined) continue;
    if (kind === 'layergroups' && numbers.groups !== undefined) continue;
    parts.push(short ? `${SHORT[kind]}${n}` : `${LONG[kind]} ${n}`);
  }
  return parts.join(short ? ' ' : ' · ');
}

const CACHE_LIMIT = 4000;
const cache = new Map<string, string>();

/**
 * "Layer 2 · Column 3 · Clip 3" for /composition/layers/2/clips/3/connect, or in the short form
 * "L2 Col3 C3"; an address that names no slot gives "".
 */
export function slotLabel(address: unknown, short = false): string {
  const text = typeof address === 'string' ? address : '';
  const key = (short ? 's' : 'l') + text;
  const known = cache.get(key);
  if (known !== undefined) return known;
  if (cache.size >= CACHE_LIMIT) cache.clear();
  const label = build(text, short);
  cache.set(key, label);
  return label;
}
