// The Vietnamese texts for creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: 'lỗi không xác định',
  serializeFailed: 'Không chuyển được dự án thành dữ liệu để lưu',
  projectFileType: 'Dự án Orvalis',
  savedWithNewerEdits: 'Đã lưu — nhưng đã có thay đổi mới sau khi nhấn Lưu; hãy lưu lại lần nữa.',
  savedMissingAudioTitle: 'Đã lưu, nhưng thiếu dữ liệu âm thanh',
  savedMissingAudioMessage:
    'Dự án đã được lưu, nhưng {n} bài hát không có dữ liệu âm thanh và đã được lưu mà không có dữ liệu đó. Hãy thêm lại các bài này từ thư viện nhạc, rồi lưu.',
  saveFailedTitle: 'Không lưu được tệp',
  saveFailedMessage:
    'Lưu vào {path} thất bại:\n{error}\n\nDự án vẫn nguyên vẹn trong ứng dụng. Hãy thử Lưu thành… vào vị trí khác.',
  saveFailedShortTitle: 'Không lưu được',
  saveAsDialogFailed: 'Không mở được hộp thoại Lưu thành',
  saveElsewhereTitle: 'Lưu vào chỗ khác?',
  saveElsewhereMessage:
    'Không lưu được dự án vào tệp của nó. Lưu vào vị trí khác bằng Lưu thành…?',
  saveAsButton: 'Lưu thành…',
  later: 'Để sau',
  unsavedLoseOnOpen: 'Nếu mở tệp khác mà không lưu, các thay đổi đó sẽ bị mất.',
  unsavedLoseOnNew: 'Nếu tạo dự án mới mà không lưu, các thay đổi đó sẽ bị mất.',
  openFailedTitle: 'Không mở được tệp',
  corruptTitle: 'Tệp bị hỏng',
  corruptMessage: 'Tệp {path} bị hỏng và không đọc được dưới dạng dự án:\n{error}',
  invalidProjectTitle: 'Không phải tệp dự án hợp lệ',
  openProjectFailedTitle: 'Không mở được dự án',
  missingAudioTitle: 'Thiếu dữ liệu âm thanh',
  missingAudioMessage:
    'Dự án đã được mở, nhưng {n} bài hát không có dữ liệu âm thanh. Hãy thêm lại các bài này từ thư viện nhạc.',
  openDialogFailed: 'Không mở được hộp thoại Mở',
  quitTitle: 'Thoát Orvalis',
  quitUnsavedMessage: '“{name}” có thay đổi chưa lưu. Lưu trước khi thoát?',
  saveAndQuit: 'Lưu và thoát',
  quitWithoutSaving: 'Thoát không lưu',
  stillUnsavedTitle: 'Vẫn còn thay đổi chưa lưu',
  stillUnsavedMessage:
    'Đã có thay đổi trong lúc đang lưu dự án, và các thay đổi đó không có trong tệp. Vẫn thoát?',
  quitConfirmMessage: 'Bạn có chắc muốn thoát ứng dụng không?',
  quit: 'Thoát',
  cannotDeleteTitle: 'Không thể xóa',
  lastFolderMessage: 'Đây là thư mục duy nhất. Một dự án cần ít nhất một thư mục.',
  deleteFolderTitle: 'Xóa thư mục?',
  deleteFolderMessage:
    'Xóa thư mục “{name}” cùng {cues} cue và {clips} clip của nó? Có thể hoàn tác bằng Ctrl+Z.',
  deleteFolderPlayingMessage:
    'Thư mục “{name}” đang phát. Xóa thư mục cùng {cues} cue và {clips} clip của nó? Có thể hoàn tác bằng Ctrl+Z.',
  deleteFolderButton: 'Xóa thư mục',
};
export default files;
