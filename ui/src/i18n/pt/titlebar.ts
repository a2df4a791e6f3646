// The status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: 'Timecode mestre',
  fileUnsaved: '{path} — alterações não salvas',
  fileSaved: '{path} — salvo',
  notSavedYet: 'Ainda não salvo — use Salvar como… para escolher um arquivo',
  newProject: 'Novo projeto',
  frameRate: 'Taxa de quadros do projeto',
  resolumeConnections: 'Conexões com o Resolume: saídas OSC conectadas / total',
  engineMode: 'Motor',
  engineNative: 'motor nativo',
  engineSim: 'prévia no navegador (SIM)',
  oscSendErrors: '{n, plural, one {# saída OSC} other {# saídas OSC}} com erros de envio — veja Endereço OSC',
  bpmLinked: 'OrvBPM vinculado {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} pads',
};
export default titlebar;
