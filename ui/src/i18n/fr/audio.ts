// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Impossible de charger la musique de « {name} »',
  startBlocked: 'La lecture de la musique n’a pas pu démarrer : {error}',
};
export default audio;
