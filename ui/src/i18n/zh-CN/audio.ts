// Simplified Chinese: loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '无法加载“{name}”的音乐',
  startBlocked: '音乐无法开始播放：{error}',
  cannotPlayMusic: '无法播放“{name}”的音乐：{error}',
  outputGone: '音频输出（音乐）“{name}”已消失；歌曲改由“{output}”播放',
  outputFailed: '无法打开音频输出（音乐）：{error}',
};
export default audio;
