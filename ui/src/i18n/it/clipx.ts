// Actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: 'Nota…',
  editNote: 'Modifica nota…',
  startOnly: 'Lancia solo all’inizio della clip',
  startOnlyHint:
    'Il cue parte solo quando la testina supera l’inizio della clip, non quando la riproduzione parte al suo interno',
  startOnlySmpte: '“Lancia solo all’inizio” non ha effetto mentre SMPTE Input segue questa clip',
  noteTitle: 'Nota — {name}',
  notePlaceholder: 'Scrivi una nota per questa clip…',
  save: 'Salva',
  cancel: 'Annulla',
  clearNote: 'Elimina nota',
  saveHint: 'Ctrl/Cmd+Invio salva',
  hide: 'Nascondi clip (niente OSC)',
  hideHint: 'Una clip nascosta resta sulla timeline ma non invia OSC',
  hiddenTip: 'Nascosta: questa clip non invia OSC',
  allHidden: 'Cue “{name}”: tutte le sue clip in questa cartella sono nascoste — non viene riprodotto nulla',
};
export default clipx;
