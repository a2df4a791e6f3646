// The Vietnamese texts of the OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'Giám sát OSC',
  resume: 'Tiếp tục',
  pause: 'Tạm dừng',
  clear: 'Xóa',
  noTraffic: 'Chưa có thông điệp OSC nào. Hãy kích hoạt một cue hoặc kết nối Resolume.',
  ltcWaveform: 'Dạng sóng LTC',
  ledLocked: 'ĐÃ KHÓA',
  ledRun: 'CHẠY',
  ledIdle: 'NGHỈ',
  fpsChannel: '{fps} fps · kênh {channel}',
  reading: 'ĐỌC',
};
export default monitor;
