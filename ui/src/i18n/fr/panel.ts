// Panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: 'Masquer le panneau',
  expand: 'Déplier',
  collapse: 'Replier',
  dragToMove: 'Glisser pour déplacer',
  allMonitorsHidden: 'Tous les moniteurs sont masqués — affichez Forme d’onde LTC / OSC depuis leurs panneaux ou la barre d’outils.',
};
export default panel;
