// The Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: 'MINI TOUCHOSC',
  menu: 'Mini TouchOSC',
  open: 'Apri layout…',
  resize: 'Trascina per ridimensionare',
  connected: 'TouchOSC attivo ({port})',
  notConnected: 'TouchOSC non ancora rilevato',
  mapLine: '{mapped}/{controls} controlli mappati in Resolume ({device})',
  noMap: 'Mappa MIDI di Resolume non trovata',
  needAuto: 'Attiva AUTO TRIGGER per assegnare un controllo a un cue',
  needCue: 'Seleziona un cue, poi fai clic su un controllo',
  forCue: 'Fai clic su un controllo per assegnarlo al cue “{name}”',
  notMapped: 'Questo controllo non è mappato in Resolume',
  cycleOnly: 'In Resolume questo controllo scorre tra più opzioni — nessun valore unico per un cue',
  assigned: 'Il cue “{name}” ora invia {n, plural, one {# messaggio} other {# messaggi}} di questo controllo',
  logAssigned: 'TouchOSC {control} → {address} (+{n} altri) → cue “{name}”',
  tipNotMapped: 'Non mappato in Resolume',
  tipClick: 'Clic per assegnare questo controllo al cue selezionato',
  cannotRead: 'Impossibile leggere il layout: {error}',
  emptyHelp:
    'Apri il layout TouchOSC (.tosc) che usi sul tablet. I suoi controlli compaiono qui; con AUTO TRIGGER acceso, fai clic su uno di essi per assegnare al cue selezionato ciò che fa in Resolume.',
  moreLine: '+{n, plural, one {# indirizzo aggiuntivo inviato} other {# indirizzi aggiuntivi inviati}} insieme',
  moreClear: 'Invia solo il primo indirizzo',
  btnHint: 'Mini TouchOSC: il tuo layout TouchOSC, per assegnare i suoi controlli ai cue',
  lights: 'Luci dei cue',
  lightsTip: 'Illumina i controlli del tablet i cui cue sono in riproduzione',
  noLights: 'Questo layout non ha controlli che possono illuminarsi',
  noLightsTip: 'Le luci dei cue richiedono controlli che ricevono MIDI nel layout TouchOSC.',
};
export default touchosc;
