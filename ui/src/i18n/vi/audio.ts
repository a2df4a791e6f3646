// The Vietnamese texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: 'Không tải được nhạc của “{name}”',
  startBlocked: 'Không thể bắt đầu phát nhạc: {error}',
  cannotPlayMusic: 'Không phát được nhạc của “{name}”: {error}',
  outputGone: 'Đầu ra âm thanh (nhạc) “{name}” đã mất; các bài hát phát qua “{output}”',
  outputFailed: 'Không mở được đầu ra âm thanh (nhạc): {error}',
};
export default audio;
