// The music library, in German.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: 'Musik',
  addMusic: 'Musik hinzufügen',
  sortAz: 'A→Z',
  sortByNameHint: 'Songs nach Namen sortieren',
  selectedCount: '{n} gewählt',
  copy: 'Kopieren',
  cut: 'Ausschneiden',
  paste: 'Einfügen',
  moveUp: 'Nach oben',
  moveDown: 'Nach unten',
  delete: 'Löschen',
  cancel: 'Abbrechen',
  clear: 'Auswahl aufheben',
  remove: 'Song entfernen',
  analyzing: 'Audio wird analysiert…',
  dropHint: 'Audiodateien hier ablegen (WAV, AIFF, MP3, …)',
  searchPlaceholder: 'Songs suchen…',
  empty: 'Noch keine Musik. Fügen Sie Songs mit **Musik hinzufügen** hinzu oder legen Sie Audiodateien hier ab und ziehen Sie sie dann auf die Zeitleiste.',
  noMatch: 'Keine Musik passt zu „{query}“.',
  itemHint: 'Auf die Zeitleiste ziehen, um den Song zu platzieren; Doppelklick zum Umbenennen; Rechtsklick für weitere Optionen',
  swatchHint: 'Songfarbe',
  sizeMb: '{size} MB',
  deleteConfirmTitle: 'Musik löschen?',
  deleteConfirmMsgOne: 'Dieser Song wird von {n, plural, one {# Clip auf der Zeitleiste verwendet. Dieser wird} other {# Clips auf der Zeitleiste verwendet. Diese werden}} ebenfalls gelöscht.',
  deleteConfirmMsgMany:
    'Diese {count} Songs werden von {n, plural, one {# Clip auf der Zeitleiste verwendet. Dieser wird} other {# Clips auf der Zeitleiste verwendet. Diese werden}} ebenfalls gelöscht.',
  notAudioTitle: 'Keine Audiodatei',
  notAudioMsg: 'Keine dieser Dateien ist eine Audiodatei, die Orvalis abspielen kann (WAV, AIFF, MP3, AAC, M4A, FLAC, OGG).',
  addFailedTitle: 'Musik konnte nicht hinzugefügt werden',
  addFailedMsg: '„{name}“\n\n{error}',
};
export default music;
