// The counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: 'ACTUEL',
  ltcInput: 'ENTRÉE LTC',
  ltcLocked: '● SYNCHRO',
  ltcWaiting: '◐ ATTENTE…',
  ltcOff: '○ LTC INACTIF',
  fpsMismatchTitle:
    'La source LTC tourne à une cadence d’images différente de celle du projet. Réglez la cadence du projet sur celle de la source.',
  fpsMismatch: '⚠ source à {measured} fps ≠ {fps}',
  nextCue: 'CUE SUIVANTE',
  noUpcomingCue: 'aucune cue à venir',
  remaining: 'RESTANT',
  nudgeSeconds: '{n} s',
  counterSize: 'Taille des compteurs',
  ltcInputAway: '⚠ « {requested} » absente — lecture de « {device} »',
  ltcInputAwayNothing: '⚠ « {requested} » absente — aucune lecture',
  ltcInputAwayTitle:
    'L’entrée LTC choisie dans les réglages LTC n’est pas là. Elle est relue dès son retour.',
};
export default counters;
