// Reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: 'Não foi possível ler o arquivo',
  audioStoreUnavailable: 'O armazenamento de áudio não está disponível',
  cannotReadDuration: 'Não foi possível ler a duração da música (arquivo danificado ou formato sem suporte)',
  decodeFailed: 'Não foi possível decodificar o áudio',
};
export default engine;
