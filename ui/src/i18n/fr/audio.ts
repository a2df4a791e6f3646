// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Impossible de charger la musique de « {name} »',
  startBlocked: 'La lecture de la musique n’a pas pu démarrer : {error}',
  cannotPlayMusic: 'Impossible de lire la musique de « {name} » : {error}',
  outputGone: 'La sortie audio (musique) « {name} » a disparu ; les morceaux passent sur « {output} »',
  outputFailed: 'Impossible d’ouvrir la sortie audio (musique) : {error}',
};
export default audio;
