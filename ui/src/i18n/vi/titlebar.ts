// The Vietnamese status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: 'Timecode chủ',
  fileUnsaved: '{path} — có thay đổi chưa lưu',
  fileSaved: '{path} — đã lưu',
  notSavedYet: 'Chưa lưu — hãy dùng Lưu thành… để chọn tệp',
  newProject: 'Dự án mới',
  frameRate: 'Tốc độ khung hình của dự án',
  resolumeConnections: 'Kết nối Resolume: số đầu ra OSC đã kết nối / tổng số',
  engineMode: 'Lõi xử lý',
  engineNative: 'lõi xử lý gốc',
  engineSim: 'xem thử trên trình duyệt (SIM)',
  oscSendErrors: '{n} đầu ra OSC bị lỗi khi gửi — xem Địa chỉ OSC',
  bpmLinked: 'Đã liên kết OrvBPM {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} pad',
};
export default titlebar;
