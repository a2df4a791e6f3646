// The mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: 'MINI',
  hint: 'Mini contrôle : une petite fenêtre toujours au premier plan avec les compteurs, les commandes de lecture et la ligne temporelle',
  menu: 'Mini contrôle (toujours au premier plan)',
  ltcHint: 'Cliquer pour activer ou désactiver la lecture du LTC',
  play: 'Lire',
  pause: 'Mettre en pause',
  stop: 'Arrêter',
  pin: 'Garder au-dessus des autres fenêtres',
  waiting: 'En attente du show depuis Orvalis…',
  connecting: 'Connexion à Orvalis…',
  next: 'SUIVANTE',
  remaining: 'RESTANT',
  noNext: 'aucune cue à venir',
  zoomIn: 'Zoom avant',
  zoomOut: 'Zoom arrière',
  fit: 'tout',
  paste: 'Coller',
};
export default mini;
