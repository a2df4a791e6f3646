// The input scope of the LTC input, in German.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: 'SIGNAL',
  none: 'KEIN SIGNAL',
  level: 'Pegel {pct} %',
  ltcFound: 'LTC-Timecode erkannt',
  noLtc: 'kein LTC an diesem Eingang',
  title: 'LTC-Eingang',
};
export default scope;
