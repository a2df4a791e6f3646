// The Vietnamese texts of the input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: 'CÓ ÂM THANH',
  none: 'KHÔNG CÓ TÍN HIỆU',
  level: 'mức {pct}%',
  ltcFound: 'Đã phát hiện timecode LTC',
  noLtc: 'không có LTC trên đầu vào này',
  title: 'Đầu vào LTC',
};
export default scope;
