// The song notes dialog (a diagram of note blocks and items), in German.
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: 'Notizen (Diagramm)…',
  open: 'Notizen',
  title: 'Notizen — {name}',
  help: 'Blöcke sind die Teile des Songs, Einträge die Details darunter. Heften Sie einen Block oder Eintrag mit ⏱ an den roten Abspielkopf, um ihn zu diesem Zeitpunkt auf der Zeitleiste zu zeigen.',
  emptyHint: 'Noch keine Notizen. Fügen Sie für jeden Teil des Songs einen Block hinzu.',
  addBlock: 'Block hinzufügen',
  addItem: 'Eintrag hinzufügen',
  blockPlaceholder: 'Teil des Songs…',
  itemPlaceholder: 'Details…',
  pinHint: 'An den roten Abspielkopf heften',
  timeHint: 'Klicken, um den Abspielkopf hierher zu setzen',
  clearTime: 'Zeit entfernen',
  delete: 'Löschen',
  count: '{n, plural, one {# Notiz} other {# Notizen}}',
  close: 'Schließen',
  noClipUnderPlayhead: 'Dieser Song liegt nicht unter dem roten Abspielkopf',
  ltcDrives: 'LTC steuert den Abspielkopf — schalten Sie LTC aus, um ihn zu bewegen',
  notOnTimeline: 'Dieser Song liegt nicht auf der Zeitleiste des geöffneten Ordners',
};
export default notes;
