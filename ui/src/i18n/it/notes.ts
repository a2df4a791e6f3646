// The song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: 'Note (diagramma)…',
  open: 'Note',
  title: 'Note — {name}',
  help: 'I blocchi sono le parti del brano, le voci i dettagli sotto di essi. Fissa un blocco o una voce alla testina rossa con ⏱ per mostrarlo sulla timeline in quel momento.',
  emptyHint: 'Ancora nessuna nota. Aggiungi un blocco per ogni parte del brano.',
  addBlock: 'Aggiungi blocco',
  addItem: 'Aggiungi voce',
  blockPlaceholder: 'Parte del brano…',
  itemPlaceholder: 'Dettaglio…',
  pinHint: 'Fissa alla testina rossa',
  timeHint: 'Clic per spostare qui la testina',
  clearTime: 'Rimuovi il tempo',
  delete: 'Elimina',
  count: '{n, plural, one {# nota} other {# note}}',
  close: 'Chiudi',
  noClipUnderPlayhead: 'Questo brano non è sotto la testina rossa',
  ltcDrives: 'L’LTC guida la testina — disattiva l’LTC per spostarla',
  notOnTimeline: 'Questo brano non è sulla timeline della cartella aperta',
};
export default notes;
