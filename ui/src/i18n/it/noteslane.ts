// The notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: 'Note dei brani sulla timeline; doppio clic sotto un brano per aggiungerne una',
  hide: 'Nascondi le note',
  show: 'Mostra le note',
  edit: 'Apri il diagramma delle note…',
  jump: 'Porta qui la testina',
  empty: 'Nessuna nota',
  noSongHere: 'Nessuna clip musicale in questo punto — le note vanno sotto un brano.',
  addHere: 'Aggiungi una nota qui ({tc})',
  editText: 'Modifica testo',
  addItem: 'Aggiungi una voce sotto',
  toPlayhead: 'Sposta alla testina rossa',
  deleteBlock: 'Elimina questa nota',
  deleteItem: 'Elimina questa voce',
  blockHint: 'Trascina per spostarla nel tempo; doppio clic per modificarla; clic destro per altre opzioni',
};
export default noteslane;
