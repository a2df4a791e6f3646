// The Vietnamese shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: 'OK',
  yes: 'OK',
  cancel: 'Hủy',
  unsavedTitle: 'Dự án chưa lưu',
  unsavedMessage: '“{name}” có thay đổi chưa lưu.\n\n{consequence}',
  saveAndContinue: 'Lưu và tiếp tục',
  dontSave: 'Không lưu',
};
export default dialogs;
