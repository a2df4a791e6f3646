// The Vietnamese texts the back end shows itself (native dialogs and the firewall help page),
// handed over with set_ui_strings.
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Lưu dự án Orvalis thành…',
  openTitle: 'Mở dự án Orvalis',
  projectFilter: 'Dự án Orvalis',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'Giao diện không phản hồi.\n\nThoát ứng dụng ngay? (các thay đổi chưa lưu sẽ bị mất)',
  quitNow: 'Thoát',
  cancel: 'Hủy',
  winTitle: 'Resolume trên PC Windows này',
  winReached: '✓ Máy tính này đã kết nối được tới Orvalis qua mạng.',
  winYourIp: 'IP của máy tính này: **{ip}** — trong Orvalis ▸ ĐỊA CHỈ OSC ▸ Máy chủ, hãy nhập đúng IP này.',
  winOpenOnPc:
    'Trang này dành cho PC Windows đang chạy Resolume: trên PC đó, hãy mở http://{mac}/win trong trình duyệt.',
  winStep1:
    'Tải về và chạy công cụ hỗ trợ tường lửa. Windows sẽ hỏi quyền quản trị; nếu SmartScreen xuất hiện: **Thông tin thêm ▸ Vẫn chạy**.',
  winDownload: 'Tải về {name}',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = Cổng đã đặt cho PC này trong Orvalis.',
  winStep3:
    'Để dùng Kiểm tra / Chọn từ OSC: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'Trong Orvalis, nhấn **Kiểm tra** trên đầu ra đó. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** hiển thị mọi thông điệp đến.',
  winWhat:
    'Công cụ hỗ trợ sẽ đặt mạng thành Riêng tư, cho phép Resolume (Arena / Avenue) đi qua Windows Defender Firewall trên mọi loại mạng, tắt các quy tắc cũ đang chặn Resolume, và mở UDP 7000–7010. Để hoàn tác: xóa nhóm quy tắc “Orvalis” trong Windows Defender Firewall ▸ Thiết đặt nâng cao.',
  firewallPrompt:
    'Orvalis muốn cho phép các kết nối đến (Điều khiển web, OSC từ máy tính khác) trong Tường lửa macOS.',
  toscTitle: 'Mở bố cục TouchOSC',
  toscFilter: 'Bố cục TouchOSC',
};
export default native;
