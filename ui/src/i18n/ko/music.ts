// The Korean texts of the music library.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: '음악',
  addMusic: '음악 추가',
  sortAz: '이름순',
  sortByNameHint: '곡을 이름순으로 정렬',
  selectedCount: '{n}개 선택',
  copy: '복사',
  cut: '잘라내기',
  paste: '붙여넣기',
  moveUp: '위로 이동',
  moveDown: '아래로 이동',
  delete: '삭제',
  cancel: '취소',
  clear: '선택 해제',
  remove: '곡 제거',
  analyzing: '오디오 분석 중…',
  dropHint: '여기에 오디오 파일을 놓으세요 (WAV, AIFF, MP3, …)',
  searchPlaceholder: '곡 검색…',
  empty: '아직 음악이 없습니다. **음악 추가**로 곡을 추가하거나 오디오 파일을 여기에 놓은 다음, 타임라인으로 드래그하세요.',
  noMatch: '“{query}”에 일치하는 음악이 없습니다.',
  itemHint: '타임라인으로 드래그하여 곡 배치, 더블클릭하여 이름 변경, 오른쪽 클릭으로 메뉴 열기',
  swatchHint: '곡 색상',
  sizeMb: '{size} MB',
  deleteConfirmTitle: '음악을 삭제하시겠습니까?',
  deleteConfirmMsgOne: '이 곡은 타임라인의 클립 {n}개에서 사용 중입니다. 해당 클립도 함께 삭제됩니다.',
  deleteConfirmMsgMany:
    '이 곡 {count}개는 타임라인의 클립 {n}개에서 사용 중입니다. 해당 클립도 함께 삭제됩니다.',
  notAudioTitle: '오디오 파일이 아닙니다',
  notAudioMsg: '이 파일 중 Orvalis에서 재생할 수 있는 오디오 파일이 없습니다 (WAV, AIFF, MP3, AAC, M4A, FLAC, OGG).',
  addFailedTitle: '음악을 추가할 수 없습니다',
  addFailedMsg: '“{name}”\n\n{error}',
};
export default music;
