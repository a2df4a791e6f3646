// The Korean texts of the song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: '노트 (다이어그램)…',
  open: '노트',
  title: '노트 — {name}',
  help: '블록은 곡의 파트이고, 항목은 그 아래의 세부 내용입니다. ⏱로 블록이나 항목을 빨간 재생 헤드에 고정하면 그 시간에 맞춰 타임라인에 표시됩니다.',
  emptyHint: '아직 노트가 없습니다. 곡의 파트마다 블록을 추가하세요.',
  addBlock: '블록 추가',
  addItem: '항목 추가',
  blockPlaceholder: '곡의 파트…',
  itemPlaceholder: '세부 내용…',
  pinHint: '빨간 재생 헤드에 고정',
  timeHint: '클릭하여 재생 헤드를 여기로 이동',
  clearTime: '시간 제거',
  delete: '삭제',
  count: '노트 {n}개',
  close: '닫기',
  noClipUnderPlayhead: '이 곡은 빨간 재생 헤드 아래에 없습니다',
  ltcDrives: 'LTC가 재생 헤드를 제어하고 있습니다 — 이동하려면 LTC를 끄세요',
  notOnTimeline: '이 곡은 열린 폴더의 타임라인에 없습니다',
};
export default notes;
