// The input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: '音あり',
  none: '信号なし',
  level: 'レベル {pct}%',
  ltcFound: 'LTC タイムコードを検出',
  noLtc: 'この入力に LTC はありません',
  title: 'LTC 入力',
};
export default scope;
