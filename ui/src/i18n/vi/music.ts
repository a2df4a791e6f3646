// The Vietnamese texts of the music library.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: 'Nhạc',
  addMusic: 'Thêm nhạc',
  sortAz: 'A→Z',
  sortByNameHint: 'Sắp xếp bài hát theo tên',
  selectedCount: 'đã chọn {n}',
  copy: 'Sao chép',
  cut: 'Cắt',
  paste: 'Dán',
  moveUp: 'Chuyển lên',
  moveDown: 'Chuyển xuống',
  delete: 'Xóa',
  cancel: 'Hủy',
  clear: 'Bỏ chọn',
  remove: 'Gỡ bài hát',
  analyzing: 'Đang phân tích âm thanh…',
  dropHint: 'Thả tệp âm thanh vào đây (WAV, AIFF, MP3, …)',
  searchPlaceholder: 'Tìm bài hát…',
  empty: 'Chưa có nhạc. Thêm bài hát bằng **Thêm nhạc** hoặc thả tệp âm thanh vào đây, rồi kéo chúng lên dòng thời gian.',
  noMatch: 'Không có bài nào khớp với “{query}”.',
  itemHint: 'Kéo lên dòng thời gian để đặt bài hát; nhấp đúp để đổi tên; nhấp chuột phải để xem thêm',
  swatchHint: 'Màu bài hát',
  sizeMb: '{size} MB',
  deleteConfirmTitle: 'Xóa nhạc?',
  deleteConfirmMsgOne: 'Bài hát này đang được {n} clip trên dòng thời gian sử dụng. Các clip đó cũng sẽ bị xóa.',
  deleteConfirmMsgMany:
    '{count} bài hát này đang được {n} clip trên dòng thời gian sử dụng. Các clip đó cũng sẽ bị xóa.',
  notAudioTitle: 'Không phải tệp âm thanh',
  notAudioMsg: 'Không tệp nào trong số này là tệp âm thanh mà Orvalis phát được (WAV, AIFF, MP3, AAC, M4A, FLAC, OGG).',
  addFailedTitle: 'Không thêm được nhạc',
  addFailedMsg: '“{name}”\n\n{error}',
};
export default music;
