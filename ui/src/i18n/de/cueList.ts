// The cue list panel, in German.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: 'Cue-Liste',
  addCue: 'Cue',
  addCueTitle: 'Einen Cue zum aktiven Ordner hinzufügen',
  addFolder: 'Ordner',
  addFolderTitle: 'Einen Ordner (Song) hinzufügen',
  selCount: '{n} gewählt',
  copy: 'Kopieren',
  cut: 'Ausschneiden',
  paste: 'Einfügen',
  pasteHere: 'Die kopierten Cues in den aktiven Ordner einfügen',
  moveUp: 'Nach oben',
  moveDown: 'Nach unten',
  delete: 'Löschen',
  searchPlaceholder: 'Name oder Nummer suchen…',
  clearSearch: 'Suche löschen',
  noMatch: 'Keine Cues passen zu „{query}“.',
  emptyHint: 'Noch keine Cues in diesem Ordner. Drücken Sie **+ Cue**, um einen hinzuzufügen, oder schalten Sie **REC** scharf und spielen Sie auf Ihrem Controller.',
  cueCardTitle: 'Klicken zum Auswählen, Umschalt- oder Ctrl/Cmd-Klick für Mehrfachauswahl, Rechtsklick für weitere Optionen',
  dragToReorder: 'Ziehen zum Umsortieren',
  deleteCue: 'Cue löschen',
  duplicateFolder: 'Ordner duplizieren',
  duplicateFolderTitle: 'Diesen Ordner mit seinen Cues und Clips duplizieren',
  deleteFolder: 'Ordner löschen',
  folderRowTitle: 'Klicken öffnet diesen Ordner, Doppelklick benennt ihn um',
  expand: 'Aufklappen',
  collapse: 'Zuklappen',
  folderColor: 'Ordnerfarbe',
  offset: 'VERSATZ',
  offsetTitle:
    'Timecode, bei dem dieser Ordner beginnt (HH:MM:SS:FF). Bei diesem LTC-Zeitwert wird der Anfang des Ordners abgespielt.',
};
export default cueList;
