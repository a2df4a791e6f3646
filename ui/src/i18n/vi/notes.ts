// The Vietnamese song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: 'Ghi chú (sơ đồ)…',
  open: 'Ghi chú',
  title: 'Ghi chú — {name}',
  help: 'Khối là các phần của bài hát, mục là các chi tiết bên dưới. Ghim một khối hoặc mục vào đầu phát đỏ bằng ⏱ để hiển thị nó trên dòng thời gian tại thời điểm đó.',
  emptyHint: 'Chưa có ghi chú. Hãy thêm một khối cho mỗi phần của bài hát.',
  addBlock: 'Thêm khối',
  addItem: 'Thêm mục',
  blockPlaceholder: 'Phần của bài hát…',
  itemPlaceholder: 'Chi tiết…',
  pinHint: 'Ghim vào đầu phát đỏ',
  timeHint: 'Nhấp để dời đầu phát tới đây',
  clearTime: 'Bỏ thời điểm',
  delete: 'Xóa',
  count: '{n} ghi chú',
  close: 'Đóng',
  noClipUnderPlayhead: 'Bài hát này không nằm dưới đầu phát đỏ',
  ltcDrives: 'LTC đang điều khiển đầu phát — hãy tắt LTC để di chuyển',
  notOnTimeline: 'Bài hát này không có trên dòng thời gian của thư mục đang mở',
};
export default notes;
