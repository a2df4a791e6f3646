// The remote page on phones and tablets; it receives these texts with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Telecomando Orvalis',
  nextCue: 'PROSSIMO CUE',
  noUpcomingCue: 'nessun cue in arrivo',
  remaining: 'RIMANENTE',
  play: 'RIPRODUCI',
  pause: 'PAUSA',
  stop: 'FERMA',
  waiting: 'In attesa di Orvalis…',
  hint: 'Qui le clip di cue sono in sola visualizzazione · tocca una cartella per selezionarla · tocca la sua timeline per saltare · RIPRODUCI avvia la cartella selezionata',
  noFolders: 'Ancora nessuna cartella — aggiungi cue in Orvalis',
  toggleCues: 'Mostra / nascondi cue',
  offset: 'OFFSET',
  tapToSelect: 'TOCCA PER SELEZIONARE',
  playing: 'IN RIPRODUZIONE',
  selected: 'SELEZIONATA',
  ltcHint: 'Segue il timecode LTC — riproduzione / pausa / arresto arrivano dalla sorgente del timecode',
  ltcLost: 'LTC — nessun segnale',
  viewList: 'ELENCO',
  viewTimeline: 'TIMELINE',
};
export default webRemote;
