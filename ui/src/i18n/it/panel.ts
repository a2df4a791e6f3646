// Panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: 'Nascondi pannello',
  expand: 'Espandi',
  collapse: 'Comprimi',
  dragToMove: 'Trascina per spostare',
  allMonitorsHidden:
    'Tutti i monitor sono nascosti — mostra Forma d’onda LTC / Monitor OSC dai loro pannelli o dalla barra degli strumenti.',
};
export default panel;
