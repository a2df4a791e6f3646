// Reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: 'Impossibile leggere il file',
  audioStoreUnavailable: 'L’archivio audio non è disponibile',
  cannotReadDuration: 'Impossibile leggere la durata del brano (file danneggiato o formato non supportato)',
  decodeFailed: 'Impossibile decodificare l’audio',
};
export default engine;
