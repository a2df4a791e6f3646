// The Vietnamese texts of the remote page on phones and tablets, sent with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Điều khiển Orvalis',
  nextCue: 'CUE TIẾP',
  noUpcomingCue: 'không còn cue nào',
  remaining: 'CÒN LẠI',
  play: 'PHÁT',
  pause: 'TẠM DỪNG',
  stop: 'DỪNG',
  waiting: 'Đang chờ Orvalis…',
  hint: 'Clip cue ở đây chỉ để xem · chạm vào thư mục để chọn · chạm vào dòng thời gian của thư mục để nhảy tới · PHÁT chạy thư mục đang chọn',
  noFolders: 'Chưa có thư mục nào — hãy thêm cue trong Orvalis',
  toggleCues: 'Hiện / ẩn cue',
  offset: 'ĐỘ LỆCH',
  tapToSelect: 'CHẠM ĐỂ CHỌN',
  playing: 'ĐANG PHÁT',
  selected: 'ĐÃ CHỌN',
  ltcHint: 'Đang bám theo timecode LTC — phát / tạm dừng / dừng do nguồn timecode điều khiển',
  ltcLost: 'LTC — không có tín hiệu',
  viewList: 'DANH SÁCH',
  viewTimeline: 'DÒNG THỜI GIAN',
};
export default webRemote;
