// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Impossibile caricare la musica di “{name}”',
  startBlocked: 'Impossibile avviare la riproduzione della musica: {error}',
  cannotPlayMusic: 'Impossibile riprodurre la musica di “{name}”: {error}',
  outputGone: 'L’uscita audio (musica) “{name}” non c’è più; i brani suonano su “{output}”',
  outputFailed: 'Impossibile aprire l’uscita audio (musica): {error}',
};
export default audio;
