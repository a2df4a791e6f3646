// Loading and starting the music of song clips, in German.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Die Musik von „{name}“ kann nicht geladen werden',
  startBlocked: 'Die Musikwiedergabe konnte nicht starten: {error}',
};
export default audio;
