// The Spanish texts of the input scope of the LTC input.
import type { FullTable } from '../types';

const scope: FullTable<'scope'> = {
  signal: 'SONIDO',
  none: 'SIN SEÑAL',
  level: 'nivel {pct} %',
  ltcFound: 'Código de tiempo LTC detectado',
  noLtc: 'no hay LTC en esta entrada',
  title: 'Entrada LTC',
};
export default scope;
