// The Spanish texts of the actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: 'Nota…',
  editNote: 'Editar nota…',
  startOnly: 'Lanzar solo al inicio del clip',
  startOnlyHint:
    'El cue se lanza solo cuando el cabezal de reproducción cruza el inicio del clip, no cuando la reproducción empieza dentro de él',
  startOnlySmpte: '«Lanzar solo al inicio del clip» no se aplica mientras la Entrada SMPTE siga este clip',
  noteTitle: 'Nota — {name}',
  notePlaceholder: 'Escriba una nota para este clip…',
  save: 'Guardar',
  cancel: 'Cancelar',
  clearNote: 'Eliminar nota',
  saveHint: 'Ctrl/Cmd+Intro guarda',
  hide: 'Ocultar clip (sin OSC)',
  hideHint: 'Un clip oculto permanece en la línea de tiempo, pero no envía OSC',
  hiddenTip: 'Oculto: este clip no envía OSC',
  allHidden: 'Cue «{name}»: todos sus clips de esta carpeta están ocultos — no se ha reproducido nada',
};
export default clipx;
