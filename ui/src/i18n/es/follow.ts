// The Spanish texts of SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'Entrada SMPTE',
  hint: 'El clip de Resolume sigue la línea de tiempo: su posición se ajusta según el tiempo del espectáculo, así que un salto o una pausa aquí también mueve el vídeo',
  help: 'Con **Entrada SMPTE** activada, Orvalis mantiene el clip de Resolume en la posición de la barra roja: cuando el espectáculo salta, se pausa o se reanuda, el clip lo sigue. Indique la **duración del vídeo** (o pulse **Obtener de Resolume**) para que un vídeo más corto que el clip se gestione según su modo de reproducción.',
  needClip: 'Necesita una dirección de cue que conecte un clip o una columna de Resolume',
  videoLen: 'Duración del vídeo',
  fetch: 'Obtener de Resolume',
  gotLen: 'Resolume: {s} s',
  noAnswer: 'Resolume no respondió — ¿está activado su OSC Output?',
  noTarget: 'Este cue no tiene ninguna salida OSC a la que preguntar',
  logPaused: '{name}: clip en pausa en la barra roja',
  logResumed: '{name}: el clip continúa desde la barra roja',
  colClips: 'Clips de la columna {n}',
  colNone: 'Aún no se han encontrado clips en esta columna — pulse Obtener de Resolume',
  colExact: 'igual de largo que el cue',
  colLoop: 'más corto que el cue: en bucle',
  colClipsGroup: 'Clips del grupo {g}, columna {n}',
  groupNote: 'Las capas marcadas sin modo de reproducción pertenecen a toda la composición, no al grupo {g}; siguen la columna tal cual.',
  colRandom: 'posición aleatoria: no se puede seguir',
  colOnce: 'más corto que el cue: se reproduce una vez y se detiene',
  colHold: 'más corto que el cue: se queda en su último fotograma',
};
export default follow;
