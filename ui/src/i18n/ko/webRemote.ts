// The Korean texts of the remote page on phones and tablets; it receives these texts with the
// published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Orvalis 리모트',
  nextCue: '다음 큐',
  noUpcomingCue: '다음 큐 없음',
  remaining: '남은 시간',
  play: '재생',
  pause: '일시 정지',
  stop: '정지',
  waiting: 'Orvalis를 기다리는 중…',
  hint: '큐 클립은 여기서 보기만 가능 · 폴더를 탭하여 선택 · 타임라인을 탭하여 이동 · 재생 버튼은 선택한 폴더를 재생',
  noFolders: '아직 폴더가 없습니다 — Orvalis에서 큐를 추가하세요',
  toggleCues: '큐 표시 / 숨기기',
  offset: '오프셋',
  tapToSelect: '탭하여 선택',
  playing: '재생 중',
  selected: '선택됨',
  ltcHint: 'LTC 타임코드를 따르는 중 — 재생 / 일시 정지 / 정지는 타임코드 소스가 결정합니다',
  ltcLost: 'LTC — 신호 없음',
  viewList: '목록',
  viewTimeline: '타임라인',
};
export default webRemote;
