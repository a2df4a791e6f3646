// Simplified Chinese: loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '无法加载“{name}”的音乐',
  startBlocked: '音乐无法开始播放：{error}',
};
export default audio;
