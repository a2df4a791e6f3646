// The remote page on phones and tablets; it receives these texts with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Télécommande Orvalis',
  nextCue: 'CUE SUIVANTE',
  noUpcomingCue: 'aucune cue à venir',
  remaining: 'RESTANT',
  play: 'LECTURE',
  pause: 'PAUSE',
  stop: 'ARRÊT',
  waiting: 'En attente d’Orvalis…',
  hint: 'Les clips de cue sont en lecture seule ici · touchez un dossier pour le sélectionner · touchez sa ligne temporelle pour y sauter · LECTURE lance le dossier sélectionné',
  noFolders: 'Aucun dossier pour l’instant — ajoutez des cues dans Orvalis',
  toggleCues: 'Afficher / masquer les cues',
  offset: 'DÉCALAGE',
  tapToSelect: 'TOUCHER POUR SÉLECTIONNER',
  playing: 'EN LECTURE',
  selected: 'SÉLECTIONNÉ',
  ltcHint: 'Suit le timecode LTC — lecture / pause / arrêt viennent de la source de timecode',
  ltcLost: 'LTC — pas de signal',
  viewList: 'LISTE',
  viewTimeline: 'LIGNE TEMPORELLE',
};
export default webRemote;
