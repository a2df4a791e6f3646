// Which files the interface takes as audio, and the type a file gets when the system names
// none. Drag and drop, the file choosers and the upload all use these, so a file accepted in
// one place is accepted everywhere.

const MIME_BY_EXTENSION: ReadonlyMap<string, string> = new Map([
  ['mp3', 'audio/mpeg'],
  ['wav', 'audio/wav'],
  ['aif', 'audio/aiff'],
  ['aiff', 'audio/aiff'],
  ['flac', 'audio/flac'],
  ['ogg', 'audio/ogg'],
  ['opus', 'audio/ogg'],
  ['m4a', 'audio/mp4'],
  ['aac', 'audio/aac'],
  ['caf', 'audio/x-caf'],
]);

/** The type of last resort: most songs handed to the program are MP3s. */
export const FALLBACK_AUDIO_MIME = 'audio/mpeg';

const AUDIO_NAME = /\.(mp3|wav|wave|aac|m4a|flac|ogg|oga|opus|aif|aiff|aifc|caf)$/i;

/** The type for the file name's extension (lower-cased text after the last point), or null. */
export function mimeForName(name: string): string | null {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return null;
  return MIME_BY_EXTENSION.get(name.slice(dot + 1).toLowerCase()) ?? null;
}

/** The file's own type, else the one its name suggests, else audio/mpeg. */
export function mimeOfFile(file: { name?: string; type?: string }): string {
  return file.type || mimeForName(file.name ?? '') || FALLBACK_AUDIO_MIME;
}

/** A file the interface takes as a song: an audio type, or a known audio extension. */
export function isAudioFile(file: { name?: string; type?: string } | null | undefined): boolean {
  if (!file) return false;
  return (typeof file.type === 'string' && file.type.startsWith('audio')) || AUDIO_NAME.test(file.name ?? '');
}
