// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '「{name}」の音楽を読み込めません',
  startBlocked: '音楽の再生を開始できませんでした：{error}',
};
export default audio;
