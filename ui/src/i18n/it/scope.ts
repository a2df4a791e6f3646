// The input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: 'AUDIO',
  none: 'NESSUN SEGNALE',
  level: 'livello {pct}%',
  ltcFound: 'Timecode LTC rilevato',
  noLtc: 'nessun LTC su questo ingresso',
  title: 'Ingresso LTC',
};
export default scope;
