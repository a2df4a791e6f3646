// The Korean crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: '인터페이스에 오류가 발생했습니다 — 프로젝트는 그대로 남아 있습니다',
  uiCrashedBody:
    '**인터페이스 복원**을 눌러 하던 작업을 이어 가세요. 오류가 다시 발생하면 **다른 이름으로 저장…**으로 프로젝트를 파일로 보관한 다음, Orvalis를 종료하고 다시 시작하세요.',
  restore: '인터페이스 복원',
  saveAs: '다른 이름으로 저장…',
  quitApp: '앱 종료',
  savedTo: '저장됨: {path}',
  saveFailed: '저장 실패: {error}',
  panelError: '{panel}에 오류가 발생했습니다',
  thisPanel: '이 패널',
  retry: '다시 시도',
  quitTitle: 'Orvalis 종료',
  quitDirtyMessage: '인터페이스에 오류가 발생했고, 프로젝트에 저장하지 않은 변경 사항이 있습니다.\n저장하지 않고 종료하시겠습니까?',
  quitMessage: '애플리케이션을 종료하시겠습니까?',
  quit: '종료',
  cancel: '취소',
};
export default errors;
