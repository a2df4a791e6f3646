// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Não foi possível carregar a música de “{name}”',
  startBlocked: 'Não foi possível iniciar a reprodução da música: {error}',
  cannotPlayMusic: 'Não foi possível reproduzir a música de “{name}”: {error}',
  outputGone: 'A saída de áudio (música) “{name}” desapareceu; as músicas tocam em “{output}”',
  outputFailed: 'Não foi possível abrir a saída de áudio (música): {error}',
};
export default audio;
