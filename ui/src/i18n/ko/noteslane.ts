// The Korean texts of the notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: '타임라인에 있는 곡의 노트입니다. 곡 아래를 더블클릭하여 추가하세요',
  hide: '노트 숨기기',
  show: '노트 표시',
  edit: '노트 다이어그램 열기…',
  jump: '재생 헤드를 여기로 이동',
  empty: '노트 없음',
  noSongHere: '이 위치에는 음악 클립이 없습니다 — 노트는 곡 아래에 추가합니다.',
  addHere: '여기에 노트 추가 ({tc})',
  editText: '텍스트 편집',
  addItem: '아래에 항목 추가',
  toPlayhead: '빨간 재생 헤드로 이동',
  deleteBlock: '이 노트 삭제',
  deleteItem: '이 항목 삭제',
  blockHint: '드래그하여 시간 이동, 더블클릭하여 편집, 오른쪽 클릭으로 메뉴 열기',
};
export default noteslane;
