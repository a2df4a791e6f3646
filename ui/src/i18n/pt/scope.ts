// The input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: 'SOM',
  none: 'SEM SINAL',
  level: 'nível {pct}%',
  ltcFound: 'Timecode LTC detectado',
  noLtc: 'sem LTC nesta entrada',
  title: 'Entrada LTC',
};
export default scope;
