// The LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — Ricevitore (slave)',
  cancel: 'Annulla',
  save: 'Salva',
  intro:
    'Orvalis legge l’LTC (timecode SMPTE) da un ingresso audio e lancia i cue dello show in base a quel timecode. Riceve soltanto il timecode; non lo genera mai.',
  audioOutput: 'Uscita audio (musica)',
  audioOutputHint: 'I brani della libreria musicale vengono riprodotti su questa uscita.',
  audioInput: 'Ingresso audio (LTC)',
  refresh: 'Aggiorna',
  rescanTitle: 'Cerca di nuovo i dispositivi audio',
  channelsShort: '{n} can.',
  systemDefault: '(predefinito di sistema)',
  notConnected: '(non connesso)',
  channelsDetected: '{n, plural, one {# canale rilevato} other {# canali rilevati}}',
  receiving: 'ricezione tramite {source}',
  sourceNative: 'lettore nativo',
  channelOf: 'canale {channel} di {channels}',
  sourceFps: 'sorgente {fps} fps',
  error: 'Errore: {error}',
  logError: 'LTC: {error}',
  channel: 'Canale',
  inputChannel: 'Canale di ingresso {n}',
  stereoPair: 'Coppia stereo ({a}+{b})',
  frames: 'Fotogrammi',
  multitrack: 'Leggi LTC (ingresso multitraccia)',
  oscInputs: 'INGRESSI OSC',
  addInput: 'Aggiungi ingresso',
  oscInputsHint:
    'Gli altri dispositivi inviano OSC a {ip} sulla porta di un ingresso; Resolume invia il suo feedback alla stessa porta.',
  listenAddressTitle: 'Indirizzo su cui ascoltare; 0.0.0.0 ascolta su tutte le reti di questo computer',
  oscOutputs: 'USCITE OSC',
  addOutput: 'Aggiungi uscita',
  oscOutputsHint: 'Le istanze di Resolume e gli altri ricevitori a cui vengono inviati i cue.',
  thisIp: 'IP di questo computer:',
  inputAway: '“{requested}” non c’è: lettura di “{device}” finché non torna',
  inputAwayNothing: '“{requested}” non c’è: nessuna lettura finché non torna',
  inputAwayOwnOutput:
    '“{requested}” non c’è: nessuna lettura finché non torna, perché l’unico altro ingresso porta l’uscita stessa dei brani',
};
export default ltc;
