// The Spanish application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: 'Se ha reiniciado la interfaz',
  uiRestartedMessage:
    'La interfaz se ha recargado. Su espectáculo, incluidos los cambios sin guardar, se ha restaurado.',
  uiRestartedMessageMissing:
    'La interfaz se ha recargado y su espectáculo se ha restaurado, pero {n, plural, one {# canción no tiene} other {# canciones no tienen}} datos de audio. {n, plural, one {Vuelva a añadirla} other {Vuelva a añadirlas}} desde la biblioteca de música.',
  oscInListening: 'Entrada OSC escuchando en UDP {port}',
  oscInError: 'Entrada OSC: {error}',
  oscInFailedTitle: 'No se pudo abrir el puerto de entrada OSC',
  oscInFailedMessage:
    'No se pudo abrir el puerto UDP {port} para recibir OSC:\n{error}\n\nPuede que otro programa lo esté usando. Elija otro puerto en {menu}.',
  remoteCueFallback: 'cue sin nombre',
  remoteClipFallback: 'clip sin nombre',
  resizeCueListMusic: 'Arrastre para cambiar el tamaño de la lista de cues y de la biblioteca de música',
  resizeLeft: 'Arrastre para cambiar el ancho de la columna izquierda',
  resizeTimelineInspector: 'Arrastre para cambiar el tamaño de la línea de tiempo y del inspector',
  resizeRight: 'Arrastre para cambiar el ancho de la columna derecha',
  resizeDock: 'Arrastre para cambiar la altura del panel inferior',
  panelTitleBar: 'Barra de título',
  panelToolbar: 'Barra de herramientas',
  panelCueList: 'Lista de cues',
  panelMusicLibrary: 'Biblioteca de música',
  panelCounters: 'Contadores',
  panelTimeline: 'Línea de tiempo',
  panelCueInspector: 'Inspector de cues',
  panelAddressOsc: 'Destinos OSC',
  panelWebRemote: 'Control web',
  panelMonitorDock: 'Panel de monitores',
  panelLtcSettings: 'Ajustes de LTC',
  panelInterfaceColor: 'Color de la interfaz',
  panelMenu: 'Menú',
  panelDialogs: 'Diálogos',
  autosaveRestored: 'Se ha restaurado la última sesión: {name}',
  autosaveSetAsideTitle: 'Se ha iniciado con un espectáculo vacío',
  autosaveSetAsideMessage:
    'Los últimos inicios no llegaron a completarse, así que el espectáculo guardado automáticamente se ha apartado y Orvalis se ha iniciado con un espectáculo vacío.\n\nLos archivos apartados se conservan en:\n{dir}',
  reopenFailedTitle: 'No se pudo leer el archivo del espectáculo',
  reopenFailedRestoredMessage:
    'El archivo del último espectáculo, {path}, no se pudo leer:\n{error}\n\nEl espectáculo se ha restaurado desde el guardado automático y no está guardado: guárdelo para conservarlo.',
  reopenFailedMessage:
    'El archivo del último espectáculo, {path}, no se pudo leer:\n{error}\n\nOrvalis se ha iniciado con un espectáculo nuevo.',
};
export default app;
