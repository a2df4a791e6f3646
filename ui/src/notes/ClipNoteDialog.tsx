// A cue clip's note.
export function ClipNoteDialog() {
  return null;
}
