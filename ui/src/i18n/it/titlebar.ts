// The status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: 'Timecode master',
  fileUnsaved: '{path} — modifiche non salvate',
  fileSaved: '{path} — salvato',
  notSavedYet: 'Non ancora salvato — usa Salva con nome… per scegliere un file',
  newProject: 'Nuovo progetto',
  frameRate: 'Frequenza fotogrammi del progetto',
  resolumeConnections: 'Connessioni Resolume: uscite OSC connesse / totali',
  engineMode: 'Motore',
  engineNative: 'motore nativo',
  engineSim: 'anteprima nel browser (SIM)',
  oscSendErrors: '{n, plural, one {# uscita OSC} other {# uscite OSC}} con errori di invio — vedi Indirizzo OSC',
  bpmLinked: 'OrvBPM collegato {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} pad',
};
export default titlebar;
