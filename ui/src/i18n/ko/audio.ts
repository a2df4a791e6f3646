// The Korean texts for loading and starting the music of song clips.
import type { FullTable } from '../types';

const audio: FullTable<'audio'> = {
  cannotLoadMusic: '“{name}”의 음악을 불러올 수 없습니다',
  startBlocked: '음악 재생을 시작할 수 없습니다: {error}',
};
export default audio;
