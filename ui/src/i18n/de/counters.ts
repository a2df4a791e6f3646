// The counters bar of the main window and the counters of the mini window, in German.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: 'AKTUELL',
  ltcInput: 'LTC-EINGANG',
  ltcLocked: '● SYNCHRON',
  ltcWaiting: '◐ WARTET…',
  ltcOff: '○ LTC AUS',
  fpsMismatchTitle:
    'Die LTC-Quelle läuft mit einer anderen Framerate als das Projekt. Stellen Sie die Framerate des Projekts auf die der Quelle ein.',
  fpsMismatch: '⚠ Quelle {measured} fps ≠ {fps}',
  nextCue: 'NÄCHSTER CUE',
  noUpcomingCue: 'kein weiterer Cue',
  remaining: 'RESTZEIT',
  nudgeSeconds: '{n} s',
  counterSize: 'Zählergröße',
  ltcInputAway: '⚠ „{requested}“ fehlt — „{device}“ wird gelesen',
  ltcInputAwayNothing: '⚠ „{requested}“ fehlt — nichts wird gelesen',
  ltcInputAwayTitle:
    'Der in den LTC-Einstellungen gewählte LTC-Eingang ist nicht vorhanden. Er wird wieder gelesen, sobald er zurück ist.',
};
export default counters;
