// The Vietnamese texts of the notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: 'Ghi chú của các bài hát trên dòng thời gian; nhấp đúp bên dưới một bài hát để thêm',
  hide: 'Ẩn ghi chú',
  show: 'Hiện ghi chú',
  edit: 'Mở sơ đồ ghi chú…',
  jump: 'Nhảy đầu phát tới đây',
  empty: 'Không có ghi chú',
  noSongHere: 'Không có clip nhạc ở vị trí này — ghi chú phải nằm dưới một bài hát.',
  addHere: 'Thêm ghi chú tại đây ({tc})',
  editText: 'Sửa nội dung',
  addItem: 'Thêm một mục bên dưới',
  toPlayhead: 'Dời tới đầu phát đỏ',
  deleteBlock: 'Xóa ghi chú này',
  deleteItem: 'Xóa mục này',
  blockHint: 'Kéo để dời theo thời gian; nhấp đúp để sửa; nhấp chuột phải để xem thêm',
};
export default noteslane;
