// The Vietnamese texts of the toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: 'Hãy tắt LTC để dùng các nút điều khiển phát',
  previousCue: 'Cue trước',
  ltcChasing: 'LTC đang điều khiển show — hãy tắt LTC để phát thủ công',
  playFromRedBar: 'Phát từ vạch đỏ (Phím cách)',
  pause: 'Tạm dừng (Phím cách)',
  stop: 'Dừng và trở về điểm đầu',
  nextCue: 'Cue tiếp theo',
  autoTriggerTitle:
    'TỰ GÁN: nhấp vào một clip hoặc một cột trong Resolume sẽ gán địa chỉ của nó cho cue đang chọn',
  autoTriggerOn: 'TỰ GÁN BẬT',
  autoTriggerOff: 'TỰ GÁN TẮT',
  ltcTitle: 'Đọc LTC từ đầu vào âm thanh đã đặt trong Cài đặt LTC / SMPTE và bám theo',
  ltcReceiverOn: '● BỘ THU LTC BẬT',
  ltcOff: '○ LTC TẮT',
  toolsTitle: 'Công cụ dòng thời gian',
  pointerTool: 'Con trỏ (V): chọn và di chuyển clip',
  scissorsTool: 'Kéo cắt (C): nhấp vào clip để cắt',
  offset: 'ĐỘ LỆCH',
  offsetTitle: 'Độ lệch timecode của dự án (HH:MM:SS:FF)',
  projectFrameRate: 'Tốc độ khung hình của dự án',
  laneWidth: 'ĐỘ RỘNG',
  laneWidthTitle: 'Thu phóng dòng thời gian (Ctrl/Cmd+con lăn)',
  laneHeight: 'ĐỘ CAO',
  laneHeightTitle: 'Chiều cao làn (Shift+con lăn trên dòng thời gian)',
  togglePanels: 'Hiện hoặc ẩn các bảng',
  more: 'Thêm công cụ',
  oscMonitor: 'Giám sát OSC',
  ltcWaveform: 'Dạng sóng LTC',
  webRemote: 'Điều khiển web',
};
export default toolbar;
