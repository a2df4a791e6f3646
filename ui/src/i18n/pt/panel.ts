// Panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: 'Ocultar painel',
  expand: 'Expandir',
  collapse: 'Recolher',
  dragToMove: 'Arraste para mover',
  allMonitorsHidden: 'Todos os monitores estão ocultos — ative Forma de onda LTC / OSC nos painéis deles ou na barra de ferramentas.',
};
export default panel;
