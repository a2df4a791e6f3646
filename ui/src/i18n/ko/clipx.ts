// The Korean texts of the actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: '메모…',
  editNote: '메모 편집…',
  startOnly: '클립 시작에서만 실행',
  startOnlyHint:
    '재생 헤드가 클립의 시작점을 지날 때만 큐가 실행되며, 클립 중간에서 재생을 시작할 때는 실행되지 않습니다',
  startOnlySmpte: 'SMPTE 입력이 이 클립을 따라가는 동안에는 ‘클립 시작에서만 실행’이 적용되지 않습니다',
  noteTitle: '메모 — {name}',
  notePlaceholder: '이 클립에 대한 메모를 입력하세요…',
  save: '저장',
  cancel: '취소',
  clearNote: '메모 삭제',
  saveHint: 'Ctrl/Cmd+Enter로 저장',
  hide: '클립 숨기기 (OSC 없음)',
  hideHint: '숨긴 클립은 타임라인에 남지만 OSC를 보내지 않습니다',
  hiddenTip: '숨김: 이 클립은 OSC를 보내지 않습니다',
  allHidden: '큐 “{name}”: 이 폴더에 있는 클립이 모두 숨겨져 있어 아무것도 재생되지 않았습니다',
};
export default clipx;
