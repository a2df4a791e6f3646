// The Vietnamese texts of the mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: 'MINI',
  hint: 'Điều khiển mini: một cửa sổ nhỏ luôn nằm trên cùng, có bộ đếm, nút điều khiển phát và dòng thời gian',
  menu: 'Điều khiển mini (luôn trên cùng)',
  ltcHint: 'Nhấp để bật hoặc tắt việc đọc LTC',
  play: 'Phát',
  pause: 'Tạm dừng',
  stop: 'Dừng',
  pin: 'Luôn nằm trên các cửa sổ khác',
  waiting: 'Đang chờ show từ Orvalis…',
  connecting: 'Đang kết nối với Orvalis…',
  next: 'TIẾP',
  remaining: 'CÒN LẠI',
  noNext: 'không còn cue nào',
  zoomIn: 'Phóng to',
  zoomOut: 'Thu nhỏ',
  fit: 'toàn bộ',
  paste: 'Dán',
};
export default mini;
