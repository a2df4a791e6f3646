// Simplified Chinese: the input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: '有声音',
  none: '无信号',
  level: '电平 {pct}%',
  ltcFound: '检测到 LTC 时间码',
  noLtc: '此输入上没有 LTC',
  title: 'LTC 输入',
};
export default scope;
