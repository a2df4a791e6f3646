// Actions on a cue clip: its note, start-only firing and hiding, in German.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: 'Notiz…',
  editNote: 'Notiz bearbeiten…',
  startOnly: 'Nur am Clipanfang auslösen',
  startOnlyHint:
    'Der Cue wird nur ausgelöst, wenn der Abspielkopf den Anfang des Clips überquert, nicht, wenn die Wiedergabe innerhalb des Clips beginnt',
  startOnlySmpte: '„Nur am Clipanfang auslösen“ gilt nicht, solange der SMPTE-Eingang diesem Clip folgt',
  noteTitle: 'Notiz — {name}',
  notePlaceholder: 'Notiz zu diesem Clip schreiben…',
  save: 'Speichern',
  cancel: 'Abbrechen',
  clearNote: 'Notiz löschen',
  saveHint: 'Ctrl/Cmd+Eingabe speichert',
  hide: 'Clip ausblenden (kein OSC)',
  hideHint: 'Ein ausgeblendeter Clip bleibt auf der Zeitleiste, sendet aber kein OSC',
  hiddenTip: 'Ausgeblendet: Dieser Clip sendet kein OSC',
  allHidden: 'Cue „{name}“: Alle seine Clips in diesem Ordner sind ausgeblendet — nichts abgespielt',
};
export default clipx;
