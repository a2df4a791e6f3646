// The Korean texts of the mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: '미니',
  hint: '미니 컨트롤: 카운터, 트랜스포트, 타임라인이 있는 작은 창으로, 항상 위에 표시됩니다',
  menu: '미니 컨트롤 (항상 위)',
  ltcHint: '클릭하여 LTC 읽기 켜기/끄기',
  play: '재생',
  pause: '일시 정지',
  stop: '정지',
  pin: '다른 창 위에 항상 표시',
  waiting: 'Orvalis에서 쇼를 기다리는 중…',
  connecting: 'Orvalis에 연결하는 중…',
  next: '다음',
  remaining: '남은 시간',
  noNext: '다음 큐 없음',
  zoomIn: '확대',
  zoomOut: '축소',
  fit: '전체',
  paste: '붙여넣기',
};
export default mini;
