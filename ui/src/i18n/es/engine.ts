// The Spanish texts for reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: 'No se pudo leer el archivo',
  audioStoreUnavailable: 'El almacén de audio no está disponible',
  cannotReadDuration: 'No se pudo leer la duración de la canción (archivo dañado o formato no compatible)',
  decodeFailed: 'No se pudo decodificar el audio',
};
export default engine;
