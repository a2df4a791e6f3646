// The Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: 'MINI TOUCHOSC',
  menu: 'Mini TouchOSC',
  open: 'Ouvrir un layout…',
  resize: 'Glisser pour redimensionner',
  connected: 'TouchOSC actif ({port})',
  notConnected: 'TouchOSC pas encore détecté',
  mapLine: '{mapped}/{controls} commandes mappées dans Resolume ({device})',
  noMap: 'Le mapping MIDI de Resolume est introuvable',
  needAuto: 'Activez AUTO TRIGGER pour donner une commande à une cue',
  needCue: 'Sélectionnez une cue, puis cliquez sur une commande',
  forCue: 'Cliquez sur une commande pour la donner à la cue « {name} »',
  notMapped: 'Cette commande n’est pas mappée dans Resolume',
  cycleOnly: 'Dans Resolume, cette commande fait défiler des options — pas de valeur unique pour une cue',
  assigned: 'La cue « {name} » envoie maintenant {n, plural, one {# message} other {# messages}} de cette commande',
  logAssigned: 'TouchOSC {control} → {address} (+{n} autres) → cue « {name} »',
  tipNotMapped: 'Non mappée dans Resolume',
  tipClick: 'Cliquer pour donner cette commande à la cue sélectionnée',
  cannotRead: 'Impossible de lire le layout : {error}',
  emptyHelp:
    'Ouvrez le layout TouchOSC (.tosc) qui tourne sur votre tablette. Ses commandes apparaissent ici ; avec AUTO TRIGGER activé, cliquez sur l’une d’elles pour donner ce qu’elle fait dans Resolume à la cue sélectionnée.',
  moreLine: '+{n, plural, one {# adresse de plus envoyée} other {# adresses de plus envoyées}} avec elle',
  moreClear: 'N’envoyer que la première adresse',
  btnHint: 'Mini TouchOSC : votre layout TouchOSC, pour donner ses commandes aux cues',
  lights: 'Voyants de cue',
  lightsTip: 'Allumer les commandes de la tablette dont les cues sont en cours de lecture',
  noLights: 'Ce layout n’a aucune commande qui puisse s’allumer',
  noLightsTip: 'Les voyants de cue nécessitent des commandes qui reçoivent du MIDI dans le layout TouchOSC.',
};
export default touchosc;
