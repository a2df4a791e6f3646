// The Vietnamese texts for reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: 'Không đọc được tệp',
  audioStoreUnavailable: 'Kho âm thanh không khả dụng',
  cannotReadDuration: 'Không đọc được thời lượng bài hát (tệp bị hỏng hoặc định dạng không được hỗ trợ)',
  decodeFailed: 'Không giải mã được âm thanh',
};
export default engine;
