// Random identifiers: one byte of the platform's cryptographic source per character, its low
// six bits picking a symbol of a 64-symbol URL-safe alphabet.

export const ID_ALPHABET = 'useandom-26T198340PX75pxJACKVERYMINDBUSHWOLF_GQZbfghjklqvwyzrict';

/** Cues, folders, clips and songs. */
export const LONG_ID = 8;
/** Tracks, OSC endpoints, log entries and song notes. */
export const SHORT_ID = 6;

export function makeId(length: number): string {
  const bytes = new Uint8Array(length);
  globalThis.crypto.getRandomValues(bytes);
  let id = '';
  for (const byte of bytes) id += ID_ALPHABET[byte & 63];
  return id;
}

export const longId = (): string => makeId(LONG_ID);
export const shortId = (): string => makeId(SHORT_ID);
