// Reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: 'Impossible de lire le fichier',
  audioStoreUnavailable: 'Le stockage audio n’est pas disponible',
  cannotReadDuration: 'Impossible de lire la durée du morceau (fichier endommagé ou format non pris en charge)',
  decodeFailed: 'Impossible de décoder l’audio',
};
export default engine;
