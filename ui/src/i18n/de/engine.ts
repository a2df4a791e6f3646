// Reading and decoding audio files, in German.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: 'Die Datei konnte nicht gelesen werden',
  audioStoreUnavailable: 'Der Audiospeicher ist nicht verfügbar',
  cannotReadDuration: 'Die Dauer des Songs konnte nicht gelesen werden (beschädigte Datei oder nicht unterstütztes Format)',
  decodeFailed: 'Das Audio konnte nicht dekodiert werden',
};
export default engine;
