// The Spanish texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'No se puede cargar la música de «{name}»',
  startBlocked: 'No se pudo iniciar la reproducción de la música: {error}',
  cannotPlayMusic: 'No se puede reproducir la música de «{name}»: {error}',
  outputGone: 'La salida de audio (música) «{name}» ya no está; las canciones suenan por «{output}»',
  outputFailed: 'No se puede abrir la salida de audio (música): {error}',
};
export default audio;
