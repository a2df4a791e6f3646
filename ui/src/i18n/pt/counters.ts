// The counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: 'ATUAL',
  ltcInput: 'ENTRADA LTC',
  ltcLocked: '● TRAVADO',
  ltcWaiting: '◐ AGUARDANDO…',
  ltcOff: '○ LTC DESLIGADO',
  fpsMismatchTitle:
    'A fonte de LTC roda a uma taxa de quadros diferente da do projeto. Ajuste a taxa de quadros do projeto para a da fonte.',
  fpsMismatch: '⚠ fonte {measured} fps ≠ {fps}',
  nextCue: 'PRÓXIMO CUE',
  noUpcomingCue: 'sem próximo cue',
  remaining: 'RESTANTE',
  nudgeSeconds: '{n}s',
  counterSize: 'Tamanho do contador',
  ltcInputAway: '⚠ “{requested}” ausente — lendo “{device}”',
  ltcInputAwayNothing: '⚠ “{requested}” ausente — nada é lido',
  ltcInputAwayTitle:
    'A entrada de LTC escolhida nas configurações de LTC não está presente. Ela volta a ser lida assim que retornar.',
};
export default counters;
