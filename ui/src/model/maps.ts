// Id-keyed maps (cues, clips, playheads) are filled from files and from peers, so any text can
// be a key. They are made without a prototype: a key such as "__proto__" then stays an ordinary
// entry instead of replacing the object's prototype. Never copy one with {...map}: that gives
// back an ordinary object.

export type IdMap<T> = Record<string, T>;

export function emptyMap<T>(): IdMap<T> {
  return Object.create(null) as IdMap<T>;
}

export function copyMap<T>(map: IdMap<T>): IdMap<T> {
  const out = emptyMap<T>();
  for (const key of Object.keys(map)) out[key] = map[key];
  return out;
}

export function hasKey(map: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(map, key);
}

/** The entry of key, only when the map holds it itself. */
export function entryOf<T>(map: IdMap<T>, key: string | null | undefined): T | undefined {
  return key !== null && key !== undefined && hasKey(map, key) ? map[key] : undefined;
}

export function mapWith<T>(map: IdMap<T>, key: string, value: T): IdMap<T> {
  const out = copyMap(map);
  out[key] = value;
  return out;
}

export function mapWithout<T>(map: IdMap<T>, keys: Iterable<string>): IdMap<T> {
  const drop = new Set(keys);
  const out = emptyMap<T>();
  for (const key of Object.keys(map)) if (!drop.has(key)) out[key] = map[key];
  return out;
}

