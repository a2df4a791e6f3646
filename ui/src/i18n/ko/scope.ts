// The Korean texts of the input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: '신호 있음',
  none: '신호 없음',
  level: '레벨 {pct}%',
  ltcFound: 'LTC 타임코드 감지됨',
  noLtc: '이 입력에 LTC 없음',
  title: 'LTC 입력',
};
export default scope;
