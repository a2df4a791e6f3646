// Loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '「{name}」の音楽を読み込めません',
  startBlocked: '音楽の再生を開始できませんでした：{error}',
  cannotPlayMusic: '「{name}」の音楽を再生できません：{error}',
  outputGone: 'オーディオ出力（音楽）「{name}」が見つからなくなりました。曲は「{output}」で再生します',
  outputFailed: 'オーディオ出力（音楽）を開けません：{error}',
};
export default audio;
