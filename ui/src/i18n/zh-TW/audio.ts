// The Traditional Chinese texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '無法載入「{name}」的音樂',
  startBlocked: '無法開始播放音樂：{error}',
};
export default audio;
