// The Traditional Chinese shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: '確定',
  yes: '確定',
  cancel: '取消',
  unsavedTitle: '專案尚未儲存',
  unsavedMessage: '「{name}」有尚未儲存的變更。\n\n{consequence}',
  saveAndContinue: '儲存並繼續',
  dontSave: '不要儲存',
};
export default dialogs;
