// The music library.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: 'Musica',
  addMusic: 'Aggiungi musica',
  sortAz: 'A→Z',
  sortByNameHint: 'Ordina i brani per nome',
  selectedCount: '{n} sel.',
  copy: 'Copia',
  cut: 'Taglia',
  paste: 'Incolla',
  moveUp: 'Sposta su',
  moveDown: 'Sposta giù',
  delete: 'Elimina',
  cancel: 'Annulla',
  clear: 'Annulla selezione',
  remove: 'Rimuovi brano',
  analyzing: 'Analisi dell’audio…',
  dropHint: 'Trascina qui i file audio (WAV, AIFF, MP3, …)',
  searchPlaceholder: 'Cerca brani…',
  empty:
    'Ancora nessuna musica. Aggiungi brani con **Aggiungi musica** o trascina qui i file audio, poi trascinali sulla timeline.',
  noMatch: 'Nessuna musica corrisponde a “{query}”.',
  itemHint: 'Trascina sulla timeline per posizionare il brano; doppio clic per rinominarlo; clic destro per altre opzioni',
  swatchHint: 'Colore del brano',
  sizeMb: '{size} MB',
  deleteConfirmTitle: 'Eliminare la musica?',
  deleteConfirmMsgOne: 'Questo brano è usato da {n, plural, one {# clip sulla timeline. Verrà eliminata anche quella.} other {# clip sulla timeline. Verranno eliminate anche quelle.}}',
  deleteConfirmMsgMany:
    'Questi {count} brani sono usati da {n, plural, one {# clip sulla timeline. Verrà eliminata anche quella.} other {# clip sulla timeline. Verranno eliminate anche quelle.}}',
  notAudioTitle: 'Non è un file audio',
  notAudioMsg:
    'Nessuno di questi file è un file audio che Orvalis può riprodurre (WAV, AIFF, MP3, AAC, M4A, FLAC, OGG).',
  addFailedTitle: 'Impossibile aggiungere la musica',
  addFailedMsg: '“{name}”\n\n{error}',
};
export default music;
