// Simplified Chinese: shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: '确定',
  yes: '确定',
  cancel: '取消',
  unsavedTitle: '项目未保存',
  unsavedMessage: '“{name}”有未保存的更改。\n\n{consequence}',
  saveAndContinue: '保存并继续',
  dontSave: '不保存',
};
export default dialogs;
