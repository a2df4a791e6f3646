// The Traditional Chinese texts of the input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: '有聲音',
  none: '無訊號',
  level: '電平 {pct}%',
  ltcFound: '偵測到 LTC 時間碼',
  noLtc: '此輸入沒有 LTC',
  title: 'LTC 輸入',
};
export default scope;
