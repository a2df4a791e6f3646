// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Impossibile caricare la musica di “{name}”',
  startBlocked: 'Impossibile avviare la riproduzione della musica: {error}',
};
export default audio;
