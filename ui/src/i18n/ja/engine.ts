// Reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: 'ファイルを読み込めませんでした',
  audioStoreUnavailable: 'オーディオストアを使用できません',
  cannotReadDuration: '曲の長さを読み取れませんでした（ファイルの破損、または未対応の形式）',
  decodeFailed: 'オーディオをデコードできませんでした',
};
export default engine;
