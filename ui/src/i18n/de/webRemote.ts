// The remote page on phones and tablets; it receives these texts with the published state. In German.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Orvalis-Remote',
  nextCue: 'NÄCHSTER CUE',
  noUpcomingCue: 'kein weiterer Cue',
  remaining: 'RESTZEIT',
  play: 'ABSPIELEN',
  pause: 'ANHALTEN',
  stop: 'STOPP',
  waiting: 'Warte auf Orvalis…',
  hint: 'Cue-Clips sind hier nur zur Ansicht · Ordner antippen zum Auswählen · seine Zeitleiste antippen zum Springen · ABSPIELEN startet den ausgewählten Ordner',
  noFolders: 'Noch keine Ordner — fügen Sie in Orvalis Cues hinzu',
  toggleCues: 'Cues ein-/ausblenden',
  offset: 'VERSATZ',
  tapToSelect: 'ZUM AUSWÄHLEN TIPPEN',
  playing: 'LÄUFT',
  selected: 'AUSGEWÄHLT',
  ltcHint: 'Folgt LTC-Timecode — Abspielen / Anhalten / Stopp kommen von der Timecode-Quelle',
  ltcLost: 'LTC — kein Signal',
  viewList: 'LISTE',
  viewTimeline: 'ZEITLEISTE',
};
export default webRemote;
