// The Korean texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '“{name}”의 음악을 불러올 수 없습니다',
  startBlocked: '음악 재생을 시작할 수 없습니다: {error}',
  cannotPlayMusic: '“{name}”의 음악을 재생할 수 없습니다: {error}',
  outputGone: '오디오 출력 (음악) “{name}”이(가) 사라졌습니다. 곡은 “{output}”에서 재생됩니다',
  outputFailed: '오디오 출력 (음악)을 열 수 없습니다: {error}',
};
export default audio;
