// The LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — Récepteur (esclave)',
  cancel: 'Annuler',
  save: 'Enregistrer',
  intro:
    'Orvalis lit le LTC (timecode SMPTE) sur une entrée audio et s’en sert pour déclencher les cues du show. Il ne fait que recevoir le timecode ; il ne le génère jamais.',
  audioOutput: 'Sortie audio (musique)',
  audioOutputHint: 'Les morceaux de la bibliothèque musicale sont lus sur cette sortie.',
  audioInput: 'Entrée audio (LTC)',
  refresh: 'Actualiser',
  rescanTitle: 'Rechercher à nouveau les périphériques audio',
  channelsShort: 'canaux : {n}',
  systemDefault: '(par défaut du système)',
  notConnected: '(non connecté)',
  channelsDetected: '{n, plural, one {# canal détecté} other {# canaux détectés}}',
  receiving: 'réception via {source}',
  sourceNative: 'le lecteur natif',
  channelOf: 'canal {channel} sur {channels}',
  sourceFps: 'source à {fps} fps',
  error: 'Erreur : {error}',
  logError: 'LTC : {error}',
  channel: 'Canal',
  inputChannel: 'Canal d’entrée {n}',
  stereoPair: 'Stéréo ({a}+{b})',
  frames: 'Images',
  multitrack: 'Lire le LTC (entrée multipiste)',
  oscInputs: 'ENTRÉES OSC',
  addInput: 'Ajouter une entrée',
  oscInputsHint:
    'Les autres appareils envoient l’OSC à {ip} sur le port d’une entrée ; Resolume renvoie ses retours sur ce même port.',
  listenAddressTitle: 'Adresse d’écoute ; 0.0.0.0 écoute sur tous les réseaux de cet ordinateur',
  oscOutputs: 'SORTIES OSC',
  addOutput: 'Ajouter une sortie',
  oscOutputsHint: 'Les instances de Resolume et autres récepteurs auxquels les cues sont envoyées.',
  thisIp: 'IP de cet ordinateur :',
  inputAway: '« {requested} » n’est pas là : lecture de « {device} » jusqu’à son retour',
  inputAwayNothing: '« {requested} » n’est pas là : aucune lecture jusqu’à son retour',
  inputAwayOwnOutput:
    '« {requested} » n’est pas là : aucune lecture jusqu’à son retour, car la seule autre entrée porte la sortie des morceaux eux-mêmes',
};
export default ltc;
