// The delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: 'COMPENSATION DES RETARDS',
  help: 'Des valeurs positives déclenchent les cues plus tôt. **Retard du LTC** : le timecode atteint cet ordinateur après le son auquel il correspond. **Retard de l’image** : le mur LED ou le projecteur affiche l’image plus tard qu’il ne la reçoit. Les deux s’additionnent.',
  ltcLate: 'Retard du LTC',
  ltcLateHint:
    'Retard du LTC sur la musique à laquelle il correspond ; mesurez-le ci-dessous pendant que le show joue.',
  video: 'Retard de l’image (LED)',
  videoHint: 'Le temps que mettent les écrans à afficher une image ; les cues se déclenchent d’autant plus tôt.',
  oneFrame: 'Une image à la cadence du projet',
  none: 'aucune compensation',
  totalEarly: 'les cues se déclenchent {ms} ms plus tôt (≈ {f} images)',
  totalLate: 'les cues se déclenchent {ms} ms plus tard (≈ {f} images)',
  measureTitle: 'Mesurer automatiquement',
  sameInput: 'même entrée que le LTC',
  ch: 'Canal',
  measure: 'Mesurer',
  listening: 'écoute… {s} s',
  needLtc: 'Activez d’abord le LTC et lancez le show (timecode en cours)',
  needSong: 'Aucun morceau (WAV / AIFF) sur la ligne temporelle sous la tête de lecture rouge',
  resultLate: 'Le LTC arrive {ms} ms après le son',
  resultEarly: 'Le LTC arrive {ms} ms avant le son',
  confidence: 'fiabilité {pct} %',
  unsure: 'incertain, mesurez à nouveau pendant que la musique joue',
  apply: 'Appliquer',
  badge: 'cues {ms} ms plus tôt',
  badgeLate: 'cues {ms} ms plus tard',
  errFormat: 'Ce morceau n’est pas en WAV / AIFF — convertissez-le en WAV pour mesurer',
  errNoSound: 'Aucun son sur ce canal — vérifiez le câble / le canal et mesurez pendant que la musique joue',
  errNoDevice: 'Aucune entrée audio trouvée — branchez l’interface et cliquez sur Actualiser',
  errNoAudio: 'Cette entrée n’envoie pas d’audio (occupée, débranchée ou sans autorisation du micro)',
};
export default ltcDelay;
