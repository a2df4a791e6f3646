// Audio inside the front end is carried as references "@@AUDIO:<id>@@" to the back end's audio
// store; files on disk carry data URLs in the same places.

const REF = /^@@AUDIO:(.+)@@$/;

export function audioRefId(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const m = value.match(REF);
  return m ? m[1] : null;
}

export function audioRef(id: string): string {
  return `@@AUDIO:${id}@@`;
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
