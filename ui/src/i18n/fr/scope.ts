// The input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: 'SON',
  none: 'PAS DE SIGNAL',
  level: 'niveau {pct} %',
  ltcFound: 'Timecode LTC détecté',
  noLtc: 'pas de LTC sur cette entrée',
  title: 'Entrée LTC',
};
export default scope;
