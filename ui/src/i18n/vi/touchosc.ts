// The Vietnamese Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: 'TOUCHOSC MINI',
  menu: 'TouchOSC mini',
  open: 'Mở bố cục…',
  resize: 'Kéo để đổi kích thước',
  connected: 'TouchOSC đang bật ({port})',
  notConnected: 'Chưa thấy TouchOSC',
  mapLine: '{mapped}/{controls} điều khiển đã được gán trong Resolume ({device})',
  noMap: 'Không tìm thấy MIDI map của Resolume',
  needAuto: 'Hãy bật TỰ GÁN để gán một điều khiển cho cue',
  needCue: 'Hãy chọn một cue, rồi nhấp vào một điều khiển',
  forCue: 'Nhấp vào một điều khiển để gán cho cue “{name}”',
  notMapped: 'Điều khiển này chưa được gán trong Resolume',
  cycleOnly: 'Trong Resolume, điều khiển này chuyển vòng qua các tùy chọn — không có một giá trị duy nhất cho cue',
  assigned: 'Cue “{name}” giờ gửi {n} thông điệp của điều khiển này',
  logAssigned: 'TouchOSC {control} → {address} (+{n} địa chỉ nữa) → cue “{name}”',
  tipNotMapped: 'Chưa được gán trong Resolume',
  tipClick: 'Nhấp để gán điều khiển này cho cue đang chọn',
  cannotRead: 'Không đọc được bố cục: {error}',
  emptyHelp:
    'Mở bố cục TouchOSC (.tosc) đang chạy trên máy tính bảng. Các điều khiển của bố cục sẽ hiện ở đây; khi TỰ GÁN đang bật, nhấp vào một điều khiển để gán chức năng của nó trong Resolume cho cue đang chọn.',
  moreLine: '+{n} địa chỉ nữa được gửi kèm',
  moreClear: 'Chỉ gửi địa chỉ đầu tiên',
  btnHint: 'TouchOSC mini: bố cục TouchOSC của bạn, để gán các điều khiển cho cue',
  lights: 'Đèn cue',
  lightsTip: 'Bật đèn các điều khiển trên máy tính bảng khi cue của chúng đang phát',
  noLights: 'Bố cục này không có điều khiển nào có thể sáng đèn',
  noLightsTip: 'Đèn cue cần các điều khiển nhận MIDI trong bố cục TouchOSC.',
};
export default touchosc;
