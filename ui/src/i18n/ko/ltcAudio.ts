// The Korean errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: '오디오 입력을 사용할 수 없습니다',
  channelUnavailable:
    '이 입력은 WebView에 채널 {n}개만 제공합니다 — 채널 {channel}에는 접근할 수 없습니다',
  bothReadersFailed: '{error} (WebAudio 대체 경로: {fallbackError})',
};
export default ltcAudio;
