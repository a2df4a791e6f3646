// The Spanish texts of the remote page on phones and tablets; it receives these texts with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Control remoto de Orvalis',
  nextCue: 'PRÓXIMO CUE',
  noUpcomingCue: 'sin próximo cue',
  remaining: 'RESTANTE',
  play: 'REPRODUCIR',
  pause: 'PAUSA',
  stop: 'DETENER',
  waiting: 'Esperando a Orvalis…',
  hint: 'Los clips de cue aquí son solo de consulta · toque una carpeta para seleccionarla · toque su línea de tiempo para saltar · REPRODUCIR reproduce la carpeta seleccionada',
  noFolders: 'Aún no hay carpetas — añada cues en Orvalis',
  toggleCues: 'Mostrar / ocultar cues',
  offset: 'DESFASE',
  tapToSelect: 'TOQUE PARA SELECCIONAR',
  playing: 'REPRODUCIENDO',
  selected: 'SELECCIONADA',
  ltcHint: 'Siguiendo el código de tiempo LTC — la reproducción, la pausa y la parada las marca la fuente de código de tiempo',
  ltcLost: 'LTC — sin señal',
  viewList: 'LISTA',
  viewTimeline: 'LÍNEA DE TIEMPO',
};
export default webRemote;
