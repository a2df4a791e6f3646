// The Korean texts of the cue list panel.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: '큐 목록',
  addCue: '큐',
  addCueTitle: '활성 폴더에 큐 추가',
  addFolder: '폴더',
  addFolderTitle: '폴더(곡) 추가',
  selCount: '{n}개 선택',
  copy: '복사',
  cut: '잘라내기',
  paste: '붙여넣기',
  pasteHere: '복사한 큐를 활성 폴더에 붙여넣기',
  moveUp: '위로 이동',
  moveDown: '아래로 이동',
  delete: '삭제',
  searchPlaceholder: '이름 또는 번호 검색…',
  clearSearch: '검색 지우기',
  noMatch: '“{query}”에 일치하는 큐가 없습니다.',
  emptyHint: '이 폴더에는 아직 큐가 없습니다. **+ 큐**를 눌러 추가하거나, **REC** 녹음을 활성화하고 컨트롤러를 연주하세요.',
  cueCardTitle: '클릭하여 선택, Shift 또는 Ctrl/Cmd+클릭으로 여러 개 선택, 오른쪽 클릭으로 메뉴 열기',
  dragToReorder: '드래그하여 순서 변경',
  deleteCue: '큐 삭제',
  duplicateFolder: '폴더 복제',
  duplicateFolderTitle: '이 폴더를 큐와 클립까지 함께 복제',
  deleteFolder: '폴더 삭제',
  folderRowTitle: '클릭하여 폴더 열기, 더블클릭하여 이름 변경',
  expand: '펼치기',
  collapse: '접기',
  folderColor: '폴더 색상',
  offset: '오프셋',
  offsetTitle:
    '이 폴더가 시작하는 타임코드 (HH:MM:SS:FF). LTC가 이 시각에 이르면 폴더의 처음부터 재생합니다.',
};
export default cueList;
