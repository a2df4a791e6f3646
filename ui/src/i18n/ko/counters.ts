// The Korean texts of the counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: '현재',
  ltcInput: 'LTC 입력',
  ltcLocked: '● 동기화됨',
  ltcWaiting: '◐ 대기 중…',
  ltcOff: '○ LTC 꺼짐',
  fpsMismatchTitle:
    'LTC 소스의 프레임 레이트가 프로젝트와 다릅니다. 프로젝트 프레임 레이트를 소스에 맞추세요.',
  fpsMismatch: '⚠ 소스 {measured} fps ≠ {fps}',
  nextCue: '다음 큐',
  noUpcomingCue: '다음 큐 없음',
  remaining: '남은 시간',
  nudgeSeconds: '{n}초',
  counterSize: '카운터 크기',
  ltcInputAway: '⚠ “{requested}” 없음 — “{device}” 읽는 중',
  ltcInputAwayNothing: '⚠ “{requested}” 없음 — 읽는 입력 없음',
  ltcInputAwayTitle:
    'LTC 설정에서 고른 LTC 입력이 없습니다. 돌아오는 즉시 다시 읽습니다.',
};
export default counters;
