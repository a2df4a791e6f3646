// The Vietnamese actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: 'Ghi chú…',
  editNote: 'Sửa ghi chú…',
  startOnly: 'Chỉ kích hoạt ở đầu clip',
  startOnlyHint:
    'Cue chỉ kích hoạt khi đầu phát đi qua điểm đầu của clip, không kích hoạt khi bắt đầu phát từ giữa clip',
  startOnlySmpte: 'Tùy chọn “Chỉ kích hoạt ở đầu clip” không áp dụng khi Đầu vào SMPTE đang bám theo clip này',
  noteTitle: 'Ghi chú — {name}',
  notePlaceholder: 'Viết ghi chú cho clip này…',
  save: 'Lưu',
  cancel: 'Hủy',
  clearNote: 'Xóa ghi chú',
  saveHint: 'Ctrl/Cmd+Enter để lưu',
  hide: 'Ẩn clip (không gửi OSC)',
  hideHint: 'Clip bị ẩn vẫn nằm trên dòng thời gian nhưng không gửi OSC',
  hiddenTip: 'Đã ẩn: clip này không gửi OSC',
  allHidden: 'Cue “{name}”: mọi clip của cue này trong thư mục đều bị ẩn — không phát gì',
};
export default clipx;
