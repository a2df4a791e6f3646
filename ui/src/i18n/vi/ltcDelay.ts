// The Vietnamese delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: 'BÙ ĐỘ TRỄ',
  help: 'Giá trị dương làm cue kích hoạt sớm hơn. **LTC đến trễ**: timecode tới máy tính này sau phần âm thanh tương ứng. **Độ trễ hình**: màn LED hoặc máy chiếu hiển thị hình muộn hơn lúc nhận được. Hai giá trị được cộng dồn.',
  ltcLate: 'LTC đến trễ',
  ltcLateHint:
    'LTC đến muộn hơn bao lâu so với phần nhạc tương ứng; hãy đo ở bên dưới trong lúc show đang phát.',
  video: 'Độ trễ hình (LED)',
  videoHint: 'Thời gian màn hình cần để hiển thị một hình; cue sẽ kích hoạt sớm hơn đúng chừng ấy.',
  oneFrame: 'Một khung hình theo tốc độ khung hình của dự án',
  none: 'không bù',
  totalEarly: 'cue kích hoạt sớm hơn {ms} ms (≈ {f} khung hình)',
  totalLate: 'cue kích hoạt muộn hơn {ms} ms (≈ {f} khung hình)',
  measureTitle: 'Đo tự động',
  sameInput: 'cùng đầu vào với LTC',
  ch: 'Kênh',
  measure: 'Đo',
  listening: 'đang nghe… {s} giây',
  needLtc: 'Hãy bật LTC và phát show (timecode đang chạy) trước',
  needSong: 'Không có bài hát (WAV / AIFF) nào trên dòng thời gian dưới đầu phát đỏ',
  resultLate: 'LTC đến sau âm thanh {ms} ms',
  resultEarly: 'LTC đến trước âm thanh {ms} ms',
  confidence: 'độ tin cậy {pct}%',
  unsure: 'chưa chắc chắn, hãy đo lại trong lúc nhạc đang phát',
  apply: 'Áp dụng',
  badge: 'cue sớm {ms} ms',
  badgeLate: 'cue trễ {ms} ms',
  errFormat: 'Bài hát này không phải WAV / AIFF — hãy chuyển sang WAV để đo',
  errNoSound: 'Không có âm thanh trên kênh đó — hãy kiểm tra cáp / kênh và đo trong lúc nhạc đang phát',
  errNoDevice: 'Không tìm thấy đầu vào âm thanh — hãy cắm card âm thanh rồi nhấn Làm mới',
  errNoAudio: 'Đầu vào này không gửi âm thanh (đang bận, đã rút ra hoặc chưa được cấp quyền micrô)',
};
export default ltcDelay;
