// The Spanish texts of the toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: 'Desactive el LTC para usar el transporte',
  previousCue: 'Cue anterior',
  ltcChasing: 'El LTC controla el espectáculo — desactive el LTC para reproducir a mano',
  playFromRedBar: 'Reproducir desde la barra roja (Espacio)',
  pause: 'Pausa (Espacio)',
  stop: 'Detener y volver al inicio',
  nextCue: 'Cue siguiente',
  autoTriggerTitle:
    'AUTODISPARO: al hacer clic en un clip o una columna de Resolume, su dirección pasa al cue seleccionado',
  autoTriggerOn: 'AUTODISPARO ACTIVO',
  autoTriggerOff: 'AUTODISPARO INACTIVO',
  ltcTitle: 'Leer LTC de la entrada de audio configurada en Ajustes de LTC / SMPTE y seguirlo',
  ltcReceiverOn: '● RECEPTOR LTC ACTIVO',
  ltcOff: '○ LTC INACTIVO',
  toolsTitle: 'Herramientas de la línea de tiempo',
  pointerTool: 'Puntero (V): seleccionar y mover clips',
  scissorsTool: 'Tijeras (C): haga clic en un clip para cortarlo',
  offset: 'DESFASE',
  offsetTitle: 'Desfase de código de tiempo del proyecto (HH:MM:SS:FF)',
  projectFrameRate: 'Frecuencia de fotogramas del proyecto',
  laneWidth: 'ANCHO',
  laneWidthTitle: 'Zoom de la línea de tiempo (Ctrl/Cmd+rueda)',
  laneHeight: 'ALTO',
  laneHeightTitle: 'Altura de los carriles (Mayús+rueda en la línea de tiempo)',
  togglePanels: 'Mostrar u ocultar paneles',
  more: 'Más herramientas',
  oscMonitor: 'Monitor OSC',
  ltcWaveform: 'Forma de onda LTC',
  webRemote: 'Control web',
};
export default toolbar;
