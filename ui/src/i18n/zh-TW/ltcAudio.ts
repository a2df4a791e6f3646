// The Traditional Chinese error texts of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: '無法使用音訊輸入',
  channelUnavailable: '此輸入只向 WebView 提供 {n} 個聲道——無法使用第 {channel} 聲道',
  bothReadersFailed: '{error}（WebAudio 備用讀取器：{fallbackError}）',
};
export default ltcAudio;
