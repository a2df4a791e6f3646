// The Spanish texts of the delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: 'COMPENSACIÓN DE RETARDO',
  help: 'Los valores positivos adelantan el lanzamiento de los cues. **LTC con retraso**: el código de tiempo llega a este equipo después del sonido al que corresponde. **Retardo de imagen**: la pantalla LED o el proyector muestran la imagen algo después de recibirla. Ambos se suman.',
  ltcLate: 'LTC con retraso',
  ltcLateHint:
    'Cuánto más tarde llega el LTC que la música a la que corresponde; mídalo abajo mientras suena el espectáculo.',
  video: 'Retardo de imagen (LED)',
  videoHint: 'Lo que tardan las pantallas en mostrar una imagen; los cues se lanzan con esa misma antelación.',
  oneFrame: 'Un fotograma a la frecuencia del proyecto',
  none: 'sin compensación',
  totalEarly: 'los cues se lanzan {ms} ms antes (≈ {f} fotogramas)',
  totalLate: 'los cues se lanzan {ms} ms después (≈ {f} fotogramas)',
  measureTitle: 'Medir automáticamente',
  sameInput: 'la misma entrada que el LTC',
  ch: 'Canal',
  measure: 'Medir',
  listening: 'escuchando… {s} s',
  needLtc: 'Primero active el LTC y reproduzca el espectáculo (con el código de tiempo corriendo)',
  needSong: 'No hay ninguna canción (WAV / AIFF) en la línea de tiempo bajo el cabezal rojo',
  resultLate: 'El LTC llega {ms} ms después del sonido',
  resultEarly: 'El LTC llega {ms} ms antes del sonido',
  confidence: 'fiabilidad {pct} %',
  unsure: 'dudoso; vuelva a medir mientras suena la música',
  apply: 'Aplicar',
  badge: 'cues {ms} ms antes',
  badgeLate: 'cues {ms} ms después',
  errFormat: 'Esta canción no es WAV / AIFF — conviértala a WAV para medir',
  errNoSound: 'No hay sonido en ese canal — compruebe el cable / canal y mida mientras suena la música',
  errNoDevice: 'No se ha encontrado ninguna entrada de audio — conecte la interfaz y pulse Actualizar',
  errNoAudio: 'Esta entrada no envía audio (en uso, desconectada o sin permiso de micrófono)',
};
export default ltcDelay;
