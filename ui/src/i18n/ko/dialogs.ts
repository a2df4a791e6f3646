// The Korean shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: '확인',
  yes: '확인',
  cancel: '취소',
  unsavedTitle: '저장하지 않은 프로젝트',
  unsavedMessage: '“{name}”에 저장하지 않은 변경 사항이 있습니다.\n\n{consequence}',
  saveAndContinue: '저장 후 계속',
  dontSave: '저장 안 함',
};
export default dialogs;
