// Simplified Chinese: reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: '无法读取文件',
  audioStoreUnavailable: '音频存储不可用',
  cannotReadDuration: '无法读取歌曲时长（文件已损坏或格式不受支持）',
  decodeFailed: '无法解码音频',
};
export default engine;
