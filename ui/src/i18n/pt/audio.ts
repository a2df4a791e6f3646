// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Não foi possível carregar a música de “{name}”',
  startBlocked: 'Não foi possível iniciar a reprodução da música: {error}',
};
export default audio;
