// A song's notes as a diagram.
export function MusicNotes() {
  return null;
}
