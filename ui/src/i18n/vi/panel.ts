// The Vietnamese texts of panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: 'Ẩn bảng',
  expand: 'Mở rộng',
  collapse: 'Thu gọn',
  dragToMove: 'Kéo để di chuyển',
  allMonitorsHidden: 'Mọi khung giám sát đều đang ẩn — bật/tắt Dạng sóng LTC / OSC từ bảng của chúng hoặc từ thanh công cụ.',
};
export default panel;
