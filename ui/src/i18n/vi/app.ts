// The Vietnamese application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: 'Giao diện đã được khởi động lại',
  uiRestartedMessage:
    'Giao diện đã được tải lại. Show của bạn, kể cả các thay đổi chưa lưu, đã được khôi phục.',
  uiRestartedMessageMissing:
    'Giao diện đã được tải lại và show đã được khôi phục, nhưng {n} bài hát không có dữ liệu âm thanh. Hãy thêm lại các bài này từ thư viện nhạc.',
  oscInListening: 'Đầu vào OSC đang nghe trên UDP {port}',
  oscInError: 'Đầu vào OSC: {error}',
  oscInFailedTitle: 'Không mở được cổng đầu vào OSC',
  oscInFailedMessage:
    'Không mở được cổng UDP {port} để nhận OSC:\n{error}\n\nCó thể một chương trình khác đang dùng cổng này. Hãy chọn cổng khác trong {menu}.',
  remoteCueFallback: 'cue không tên',
  remoteClipFallback: 'clip không tên',
  resizeCueListMusic: 'Kéo để đổi kích thước danh sách cue và thư viện nhạc',
  resizeLeft: 'Kéo để đổi độ rộng cột bên trái',
  resizeTimelineInspector: 'Kéo để đổi kích thước dòng thời gian và bảng thuộc tính',
  resizeRight: 'Kéo để đổi độ rộng cột bên phải',
  resizeDock: 'Kéo để đổi chiều cao khung phía dưới',
  panelTitleBar: 'Thanh tiêu đề',
  panelToolbar: 'Thanh công cụ',
  panelCueList: 'Danh sách cue',
  panelMusicLibrary: 'Thư viện nhạc',
  panelCounters: 'Bộ đếm',
  panelTimeline: 'Dòng thời gian',
  panelCueInspector: 'Thuộc tính cue',
  panelAddressOsc: 'Địa chỉ OSC',
  panelWebRemote: 'Điều khiển web',
  panelMonitorDock: 'Khung giám sát',
  panelLtcSettings: 'Cài đặt LTC',
  panelInterfaceColor: 'Màu giao diện',
  panelMenu: 'Trình đơn',
  panelDialogs: 'Hộp thoại',
  autosaveRestored: 'Đã khôi phục phiên làm việc trước: {name}',
  autosaveSetAsideTitle: 'Đã khởi động với một show trống',
  autosaveSetAsideMessage:
    'Các lần khởi động gần đây không hoàn tất, nên show tự lưu đã được cất riêng và Orvalis khởi động với một show trống.\n\nCác tệp được cất riêng nằm trong:\n{dir}',
  reopenFailedTitle: 'Không đọc được tệp show',
  reopenFailedRestoredMessage:
    'Không đọc được tệp của show trước, {path}:\n{error}\n\nShow đã được khôi phục từ bản tự lưu và chưa được lưu: hãy lưu lại để giữ show.',
  reopenFailedMessage:
    'Không đọc được tệp của show trước, {path}:\n{error}\n\nOrvalis đã khởi động với một show mới.',
};
export default app;
