// The Korean texts for reading and decoding audio files.
import type { FullTable } from '../types';

const engine: FullTable<'engine'> = {
  readFailed: '파일을 읽을 수 없습니다',
  audioStoreUnavailable: '오디오 저장소를 사용할 수 없습니다',
  cannotReadDuration: '곡 길이를 읽을 수 없습니다 (손상된 파일이거나 지원하지 않는 형식)',
  decodeFailed: '오디오를 디코딩할 수 없습니다',
};
export default engine;
