// The Vietnamese texts of the cue list panel.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: 'Danh sách cue',
  addCue: 'Cue mới',
  addCueTitle: 'Thêm một cue vào thư mục đang mở',
  addFolder: 'Thư mục',
  addFolderTitle: 'Thêm một thư mục (bài hát)',
  selCount: 'đã chọn {n}',
  copy: 'Sao chép',
  cut: 'Cắt',
  paste: 'Dán',
  pasteHere: 'Dán các cue đã sao chép vào thư mục đang mở',
  moveUp: 'Chuyển lên',
  moveDown: 'Chuyển xuống',
  delete: 'Xóa',
  searchPlaceholder: 'Tìm theo tên hoặc số…',
  clearSearch: 'Xóa ô tìm kiếm',
  noMatch: 'Không có cue nào khớp với “{query}”.',
  emptyHint: 'Thư mục này chưa có cue nào. Nhấn **+ Cue mới** để thêm, hoặc bật **REC** rồi chơi trên bộ điều khiển.',
  cueCardTitle: 'Nhấp để chọn, Shift hoặc Ctrl/Cmd+nhấp để chọn nhiều, nhấp chuột phải để xem thêm',
  dragToReorder: 'Kéo để sắp xếp lại',
  deleteCue: 'Xóa cue',
  duplicateFolder: 'Nhân bản thư mục',
  duplicateFolderTitle: 'Nhân bản thư mục này cùng các cue và clip của nó',
  deleteFolder: 'Xóa thư mục',
  folderRowTitle: 'Nhấp để mở thư mục này, nhấp đúp để đổi tên',
  expand: 'Mở rộng',
  collapse: 'Thu gọn',
  folderColor: 'Màu thư mục',
  offset: 'ĐỘ LỆCH',
  offsetTitle:
    'Timecode bắt đầu của thư mục này (HH:MM:SS:FF). LTC ở thời điểm này sẽ phát điểm đầu của thư mục.',
};
export default cueList;
