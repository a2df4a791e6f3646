// The notes lane of the timeline, in German.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: 'Notizen zu den Songs auf der Zeitleiste; Doppelklick unter einem Song fügt eine hinzu',
  hide: 'Notizen ausblenden',
  show: 'Notizen einblenden',
  edit: 'Notizdiagramm öffnen…',
  jump: 'Abspielkopf hierher springen lassen',
  empty: 'Keine Notizen',
  noSongHere: 'An dieser Stelle liegt kein Musikclip — Notizen gehören unter einen Song.',
  addHere: 'Hier eine Notiz hinzufügen ({tc})',
  editText: 'Text bearbeiten',
  addItem: 'Darunter einen Eintrag hinzufügen',
  toPlayhead: 'An den roten Abspielkopf verschieben',
  deleteBlock: 'Diese Notiz löschen',
  deleteItem: 'Diesen Eintrag löschen',
  blockHint: 'Ziehen, um sie zeitlich zu verschieben; Doppelklick zum Bearbeiten; Rechtsklick für weitere Optionen',
};
export default noteslane;
