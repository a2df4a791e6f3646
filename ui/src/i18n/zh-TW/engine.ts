// The Traditional Chinese texts for reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: '無法讀取檔案',
  audioStoreUnavailable: '無法使用音訊儲存區',
  cannotReadDuration: '無法讀取歌曲長度（檔案已損毀或格式不受支援）',
  decodeFailed: '無法解碼音訊',
};
export default engine;
