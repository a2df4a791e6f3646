// The music library panel.
export function MusicLibrary() {
  return null;
}
