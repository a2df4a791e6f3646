// The Vietnamese errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'Đầu vào âm thanh không khả dụng',
  channelUnavailable:
    'Đầu vào này chỉ cung cấp {n} kênh cho WebView — kênh {channel} không khả dụng',
  bothReadersFailed: '{error} (dự phòng WebAudio: {fallbackError})',
};
export default ltcAudio;
