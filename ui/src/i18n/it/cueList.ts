// The cue list panel.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: 'Elenco cue',
  addCue: 'Cue',
  addCueTitle: 'Aggiungi un cue alla cartella attiva',
  addFolder: 'Cartella',
  addFolderTitle: 'Aggiungi una cartella (brano)',
  selCount: '{n} sel.',
  copy: 'Copia',
  cut: 'Taglia',
  paste: 'Incolla',
  pasteHere: 'Incolla i cue copiati nella cartella attiva',
  moveUp: 'Sposta su',
  moveDown: 'Sposta giù',
  delete: 'Elimina',
  searchPlaceholder: 'Cerca nome o numero…',
  clearSearch: 'Cancella ricerca',
  noMatch: 'Nessun cue corrisponde a “{query}”.',
  emptyHint:
    'Ancora nessun cue in questa cartella. Premi **+ Cue** per aggiungerne uno, oppure arma **REC** e suona il tuo controller.',
  cueCardTitle:
    'Clic per selezionare, Maiusc o Ctrl/Cmd+clic per selezionarne più di uno, clic destro per altre opzioni',
  dragToReorder: 'Trascina per riordinare',
  deleteCue: 'Elimina cue',
  duplicateFolder: 'Duplica cartella',
  duplicateFolderTitle: 'Duplica questa cartella con i suoi cue e le sue clip',
  deleteFolder: 'Elimina cartella',
  folderRowTitle: 'Clic per aprire questa cartella, doppio clic per rinominarla',
  expand: 'Espandi',
  collapse: 'Comprimi',
  folderColor: 'Colore cartella',
  offset: 'OFFSET',
  offsetTitle:
    'Timecode a cui inizia questa cartella (HH:MM:SS:FF). Quando l’LTC arriva a questo timecode, viene riprodotto l’inizio della cartella.',
};
export default cueList;
