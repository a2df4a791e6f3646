// The Spanish texts of panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: 'Ocultar panel',
  expand: 'Expandir',
  collapse: 'Contraer',
  dragToMove: 'Arrastre para mover',
  allMonitorsHidden: 'Todos los monitores están ocultos — muestre Forma de onda LTC / OSC desde sus paneles o la barra de herramientas.',
};
export default panel;
