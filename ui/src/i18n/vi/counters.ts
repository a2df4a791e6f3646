// The Vietnamese counters bar of the main window and counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: 'HIỆN TẠI',
  ltcInput: 'ĐẦU VÀO LTC',
  ltcLocked: '● ĐÃ KHÓA',
  ltcWaiting: '◐ ĐANG CHỜ…',
  ltcOff: '○ LTC TẮT',
  fpsMismatchTitle:
    'Nguồn LTC chạy ở tốc độ khung hình khác với dự án. Hãy đặt tốc độ khung hình của dự án khớp với nguồn.',
  fpsMismatch: '⚠ nguồn {measured} fps ≠ {fps}',
  nextCue: 'CUE TIẾP',
  noUpcomingCue: 'không còn cue nào',
  remaining: 'CÒN LẠI',
  nudgeSeconds: '{n} giây',
  counterSize: 'Cỡ bộ đếm',
  ltcInputAway: '⚠ thiếu “{requested}” — đang đọc “{device}”',
  ltcInputAwayNothing: '⚠ thiếu “{requested}” — không đọc gì',
  ltcInputAwayTitle:
    'Đầu vào LTC đã chọn trong cài đặt LTC không có mặt. Nó sẽ được đọc lại ngay khi trở lại.',
};
export default counters;
