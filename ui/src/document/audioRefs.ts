// Audio inside the front end is carried as references "@@AUDIO:<id>@@" to the back end's audio
// store; files on disk carry data URLs in the same places. A document names audio in two
// places: the dataUrl of each music library entry and the audioData of each clip.

const OPEN = '@@AUDIO:';
const CLOSE = '@@';
// The two marks around nothing are ten characters: a reference needs at least one more.
const SHORTEST_REF = OPEN.length + CLOSE.length;

export function isAudioRef(value: unknown): value is string {
  return typeof value === 'string' && value.length > SHORTEST_REF && value.startsWith(OPEN) && value.endsWith(CLOSE);
}

export function audioRefId(value: unknown): string | null {
  return isAudioRef(value) ? value.slice(OPEN.length, value.length - CLOSE.length) : null;
}

export function makeAudioRef(id: string): string {
  return `${OPEN}${id}${CLOSE}`;
}

/** The older name of makeAudioRef. */
export const audioRef = makeAudioRef;

/** The audio ids a project document references, in order of first appearance. */
export function audioRefsIn(document: unknown): Set<string> {
  const ids = new Set<string>();
  if (document === null || typeof document !== 'object') return ids;
  const doc = document as { musicLibrary?: unknown; clips?: unknown };
  const add = (value: unknown): void => {
    const id = audioRefId(value);
    if (id !== null) ids.add(id);
  };
  if (Array.isArray(doc.musicLibrary)) {
    for (const song of doc.musicLibrary) if (song && typeof song === 'object') add((song as { dataUrl?: unknown }).dataUrl);
  }
  if (doc.clips && typeof doc.clips === 'object' && !Array.isArray(doc.clips)) {
    for (const clip of Object.values(doc.clips as Record<string, unknown>)) {
      if (clip && typeof clip === 'object') add((clip as { audioData?: unknown }).audioData);
    }
  }
  return ids;
}

/** A playable URL for a stored audio value, or null. */
export function audioUrlOf(value: unknown, audioUrls: Record<string, string>): string | null {
  try {
    const id = audioRefId(value);
    if (id !== null) return Object.prototype.hasOwnProperty.call(audioUrls, id) ? audioUrls[id] : null;
    if (typeof value === 'string' && value.startsWith('data:')) {
      const comma = value.indexOf(',');
      if (comma < 0) return null;
      const head = value.slice(5, comma);
      const semi = head.indexOf(';');
      const type = (semi < 0 ? head : head.slice(0, semi)) || 'audio/mpeg';
      const binary = atob(value.slice(comma + 1));
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
      return URL.createObjectURL(new Blob([bytes], { type }));
    }
    return null;
  } catch {
    return null;
  }
}
