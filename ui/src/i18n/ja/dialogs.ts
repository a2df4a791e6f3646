// Shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: 'OK',
  yes: 'OK',
  cancel: 'キャンセル',
  unsavedTitle: '未保存のプロジェクト',
  unsavedMessage: '「{name}」には未保存の変更があります。\n\n{consequence}',
  saveAndContinue: '保存して続行',
  dontSave: '保存しない',
};
export default dialogs;
