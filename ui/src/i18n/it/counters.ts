// The counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: 'ATTUALE',
  ltcInput: 'INGRESSO LTC',
  ltcLocked: '● AGGANCIATO',
  ltcWaiting: '◐ IN ATTESA…',
  ltcOff: '○ LTC SPENTO',
  fpsMismatchTitle:
    'La sorgente LTC ha una frequenza dei fotogrammi diversa da quella del progetto. Imposta la frequenza del progetto uguale a quella della sorgente.',
  fpsMismatch: '⚠ sorgente {measured} fps ≠ {fps}',
  nextCue: 'PROSSIMO CUE',
  noUpcomingCue: 'nessun cue in arrivo',
  remaining: 'RIMANENTE',
  nudgeSeconds: '{n} s',
  counterSize: 'Dimensione contatori',
  ltcInputAway: '⚠ “{requested}” assente — lettura di “{device}”',
  ltcInputAwayNothing: '⚠ “{requested}” assente — nessuna lettura',
  ltcInputAwayTitle:
    'L’ingresso LTC scelto nelle impostazioni LTC non c’è. Viene letto di nuovo appena torna.',
};
export default counters;
