// The Vietnamese crash screen, panel errors and quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: 'Giao diện gặp lỗi — dự án của bạn vẫn nguyên vẹn',
  uiCrashedBody:
    'Nhấn **Khôi phục giao diện** để tiếp tục từ chỗ đang làm. Nếu lỗi lặp lại, hãy dùng **Lưu thành…** để giữ dự án trong một tệp, rồi thoát và khởi động lại Orvalis.',
  restore: 'Khôi phục giao diện',
  saveAs: 'Lưu thành…',
  quitApp: 'Thoát ứng dụng',
  savedTo: 'Đã lưu: {path}',
  saveFailed: 'Lưu thất bại: {error}',
  panelError: '{panel} gặp lỗi',
  thisPanel: 'Bảng này',
  retry: 'Thử lại',
  quitTitle: 'Thoát Orvalis',
  quitDirtyMessage: 'Giao diện gặp lỗi và dự án có thay đổi CHƯA LƯU.\nThoát mà không lưu?',
  quitMessage: 'Thoát ứng dụng?',
  quit: 'Thoát',
  cancel: 'Hủy',
};
export default errors;
