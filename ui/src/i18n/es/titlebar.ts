// The Spanish texts of the status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: 'Código de tiempo maestro',
  fileUnsaved: '{path} — cambios sin guardar',
  fileSaved: '{path} — guardado',
  notSavedYet: 'Aún sin guardar — use Guardar como… para elegir un archivo',
  newProject: 'Proyecto nuevo',
  frameRate: 'Frecuencia de fotogramas del proyecto',
  resolumeConnections: 'Conexiones con Resolume: salidas OSC conectadas / total',
  engineMode: 'Motor',
  engineNative: 'motor nativo',
  engineSim: 'vista previa en navegador (SIM)',
  oscSendErrors: '{n, plural, one {# salida OSC} other {# salidas OSC}} con errores de envío — vea Destinos OSC',
  bpmLinked: 'OrvBPM vinculado {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} pads',
};
export default titlebar;
