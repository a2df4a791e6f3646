// The Vietnamese texts of SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'Đầu vào SMPTE',
  hint: 'Clip của Resolume bám theo dòng thời gian: vị trí của clip được đặt theo thời gian của show, nên khi nhảy hoặc tạm dừng ở đây thì video cũng di chuyển theo',
  help: 'Khi bật **Đầu vào SMPTE**, Orvalis giữ clip của Resolume ở vị trí của vạch đỏ: khi show nhảy, tạm dừng hoặc phát tiếp, clip sẽ bám theo. Hãy đặt **độ dài video** (hoặc nhấn **Lấy từ Resolume**) để video ngắn hơn clip được xử lý theo chế độ phát của nó.',
  needClip: 'Cần một địa chỉ cue kết nối một clip hoặc một cột của Resolume',
  videoLen: 'Độ dài video',
  fetch: 'Lấy từ Resolume',
  gotLen: 'Resolume: {s} giây',
  noAnswer: 'Resolume không trả lời — OSC Output của Resolume đã bật chưa?',
  noTarget: 'Cue này không có đầu ra OSC nào để hỏi',
  logPaused: '{name}: clip tạm dừng tại vạch đỏ',
  logResumed: '{name}: clip phát tiếp từ vạch đỏ',
  colClips: 'Các clip của cột {n}',
  colNone: 'Chưa tìm thấy clip nào trong cột này — hãy nhấn Lấy từ Resolume',
  colExact: 'dài bằng cue',
  colLoop: 'ngắn hơn cue: phát lặp',
  colClipsGroup: 'Các clip của nhóm {g}, cột {n}',
  groupNote: 'Các layer được đánh dấu là không có chế độ phát thuộc về toàn bộ composition, không thuộc nhóm {g}; các layer này bám theo cột như hiện tại.',
  colRandom: 'vị trí ngẫu nhiên: không thể bám theo',
  colOnce: 'ngắn hơn cue: phát một lần rồi dừng',
  colHold: 'ngắn hơn cue: giữ khung hình cuối',
};
export default follow;
