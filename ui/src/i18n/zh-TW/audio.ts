// The Traditional Chinese texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '無法載入「{name}」的音樂',
  startBlocked: '無法開始播放音樂：{error}',
  cannotPlayMusic: '無法播放「{name}」的音樂：{error}',
  outputGone: '音訊輸出（音樂）「{name}」已消失；歌曲改由「{output}」播放',
  outputFailed: '無法開啟音訊輸出（音樂）：{error}',
};
export default audio;
