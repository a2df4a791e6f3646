// SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'SMPTE Input',
  hint: 'Le clip de Resolume suit la ligne temporelle : sa position est réglée sur le temps du show, donc un saut ou une pause ici déplace aussi la vidéo',
  help: 'Avec **SMPTE Input** activé, Orvalis maintient le clip Resolume à la position de la barre rouge : quand le show saute, se met en pause ou reprend, le clip suit. Réglez la **durée de la vidéo** (ou cliquez sur **Demander à Resolume**) pour qu’une vidéo plus courte que le clip soit gérée par son mode de lecture.',
  needClip: 'Nécessite une adresse de cue qui lance un clip ou une colonne de Resolume',
  videoLen: 'Durée de la vidéo',
  fetch: 'Demander à Resolume',
  gotLen: 'Resolume : {s} s',
  noAnswer: 'Resolume n’a pas répondu — son OSC Output est-il activé ?',
  noTarget: 'Cette cue n’a pas de sortie OSC à interroger',
  logPaused: '{name} : clip en pause à la barre rouge',
  logResumed: '{name} : le clip reprend à la barre rouge',
  colClips: 'Clips de la colonne {n}',
  colNone: 'Aucun clip trouvé dans cette colonne pour l’instant — cliquez sur Demander à Resolume',
  colExact: 'aussi long que la cue',
  colLoop: 'plus court que la cue : en boucle',
  colClipsGroup: 'Clips du groupe {g}, colonne {n}',
  groupNote: 'Les calques marqués sans mode de lecture appartiennent à toute la composition, pas au groupe {g} ; ils suivent la colonne telle quelle.',
  colRandom: 'position aléatoire : ne peut pas suivre',
  colOnce: 'plus court que la cue : lu une fois, puis s’arrête',
  colHold: 'plus court que la cue : reste sur sa dernière image',
};
export default follow;
