// The Vietnamese texts of the interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: 'Màu giao diện',
  done: 'Xong',
  intro: 'Chọn màu nhấn của giao diện. Cửa sổ mini và Điều khiển web cũng dùng màu này.',
  presets: 'Mẫu có sẵn',
  presetRed: 'Đỏ (HUD)',
  presetBlue: 'Xanh Cyber',
  presetAmber: 'Hổ phách (cổ điển)',
  presetGreen: 'Xanh Matrix',
  presetViolet: 'Tím',
  presetMagenta: 'Hồng cánh sen',
  presetCyan: 'Xanh băng',
  custom: 'Tùy chỉnh',
  preview: 'Xem trước',
  samplePrimary: 'Chính',
  sampleDefault: 'Nút',
  sampleAccent: 'Màu nhấn',
};
export default theme;
