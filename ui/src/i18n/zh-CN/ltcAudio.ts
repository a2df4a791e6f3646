// Simplified Chinese: errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: '音频输入不可用',
  channelUnavailable: '此输入只向 WebView 提供 {n} 个声道——声道 {channel} 不可用',
  bothReadersFailed: '{error}（WebAudio 后备：{fallbackError}）',
};
export default ltcAudio;
