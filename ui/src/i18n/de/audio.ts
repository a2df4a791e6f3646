// Loading and starting the music of song clips, in German.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Die Musik von „{name}“ kann nicht geladen werden',
  startBlocked: 'Die Musikwiedergabe konnte nicht starten: {error}',
  cannotPlayMusic: 'Die Musik von „{name}“ kann nicht abgespielt werden: {error}',
  outputGone: 'Der Audioausgang (Musik) „{name}“ ist nicht mehr da; die Songs laufen über „{output}“',
  outputFailed: 'Der Audioausgang (Musik) lässt sich nicht öffnen: {error}',
};
export default audio;
