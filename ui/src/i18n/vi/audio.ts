// The Vietnamese texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Không tải được nhạc của “{name}”',
  startBlocked: 'Không thể bắt đầu phát nhạc: {error}',
};
export default audio;
