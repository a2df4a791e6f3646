// Actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: 'Nota…',
  editNote: 'Editar nota…',
  startOnly: 'Disparar só no início do clipe',
  startOnlyHint:
    'O cue só dispara quando o cursor de reprodução passa pelo início do clipe, não quando a reprodução começa no meio dele',
  startOnlySmpte: '“Disparar só no início” não se aplica enquanto a Entrada SMPTE segue este clipe',
  noteTitle: 'Nota — {name}',
  notePlaceholder: 'Escreva uma nota para este clipe…',
  save: 'Salvar',
  cancel: 'Cancelar',
  clearNote: 'Excluir nota',
  saveHint: 'Ctrl/Cmd+Enter salva',
  hide: 'Ocultar clipe (sem OSC)',
  hideHint: 'Um clipe oculto continua na linha do tempo, mas não envia OSC',
  hiddenTip: 'Oculto: este clipe não envia OSC',
  allHidden: 'Cue “{name}”: todos os clipes dele nesta pasta estão ocultos — nada foi tocado',
};
export default clipx;
