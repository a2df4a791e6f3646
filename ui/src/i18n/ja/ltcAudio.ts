// Errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'オーディオ入力を使用できません',
  channelUnavailable:
    'この入力は WebView に {n} チャンネルしか公開していません — チャンネル {channel} は使用できません',
  bothReadersFailed: '{error}（WebAudio による代替：{fallbackError}）',
};
export default ltcAudio;
