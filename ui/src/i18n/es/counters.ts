// The Spanish texts of the counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: 'ACTUAL',
  ltcInput: 'ENTRADA LTC',
  ltcLocked: '● ENGANCHADO',
  ltcWaiting: '◐ ESPERANDO…',
  ltcOff: '○ LTC INACTIVO',
  fpsMismatchTitle:
    'La fuente LTC va a una frecuencia de fotogramas distinta de la del proyecto. Ajuste la frecuencia del proyecto a la de la fuente.',
  fpsMismatch: '⚠ fuente {measured} fps ≠ {fps}',
  nextCue: 'PRÓXIMO CUE',
  noUpcomingCue: 'sin próximo cue',
  remaining: 'RESTANTE',
  nudgeSeconds: '{n} s',
  counterSize: 'Tamaño de los contadores',
  ltcInputAway: '⚠ falta «{requested}» — se lee «{device}»',
  ltcInputAwayNothing: '⚠ falta «{requested}» — no se lee nada',
  ltcInputAwayTitle:
    'La entrada LTC elegida en los ajustes de LTC no está. Se vuelve a leer en cuanto regrese.',
};
export default counters;
