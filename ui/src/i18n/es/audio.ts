// The Spanish texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'No se puede cargar la música de «{name}»',
  startBlocked: 'No se pudo iniciar la reproducción de la música: {error}',
};
export default audio;
