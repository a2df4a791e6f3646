// Panel frames and floating windows, in German.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: 'Bereich ausblenden',
  expand: 'Aufklappen',
  collapse: 'Zuklappen',
  dragToMove: 'Ziehen zum Verschieben',
  allMonitorsHidden: 'Alle Monitore ausgeblendet — blenden Sie LTC-Wellenform / OSC über ihre Bereiche oder die Werkzeugleiste ein.',
};
export default panel;
