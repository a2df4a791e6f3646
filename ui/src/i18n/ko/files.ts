// The Korean texts for creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: '알 수 없는 오류',
  serializeFailed: '프로젝트를 직렬화할 수 없습니다',
  projectFileType: 'Orvalis 프로젝트',
  savedWithNewerEdits: '저장했습니다 — 저장을 누른 뒤에 바뀐 내용이 더 있으니 다시 저장하세요.',
  savedMissingAudioTitle: '저장했지만 오디오 데이터가 없습니다',
  savedMissingAudioMessage:
    '프로젝트를 저장했지만, {n}곡에 오디오 데이터가 없어 오디오 없이 저장했습니다. 음악 라이브러리에서 해당 곡을 다시 추가한 다음 저장하세요.',
  saveFailedTitle: '파일을 저장할 수 없습니다',
  saveFailedMessage:
    '{path}에 저장하지 못했습니다:\n{error}\n\n프로젝트는 앱 안에 그대로 남아 있습니다. 다른 이름으로 저장…을 사용해 다른 위치에 저장해 보세요.',
  saveFailedShortTitle: '저장할 수 없습니다',
  saveAsDialogFailed: '다른 이름으로 저장 대화 상자를 열 수 없습니다',
  saveElsewhereTitle: '다른 곳에 저장하시겠습니까?',
  saveElsewhereMessage:
    '프로젝트를 원래 파일에 저장할 수 없습니다. 다른 이름으로 저장…을 사용해 다른 위치에 저장하시겠습니까?',
  saveAsButton: '다른 이름으로 저장…',
  later: '나중에',
  unsavedLoseOnOpen: '저장하지 않고 다른 파일을 열면 변경 사항이 사라집니다.',
  unsavedLoseOnNew: '저장하지 않고 새 프로젝트를 만들면 변경 사항이 사라집니다.',
  openFailedTitle: '파일을 열 수 없습니다',
  corruptTitle: '손상된 파일',
  corruptMessage: '{path} 파일이 손상되어 프로젝트로 읽을 수 없습니다:\n{error}',
  invalidProjectTitle: '올바른 프로젝트 파일이 아닙니다',
  openProjectFailedTitle: '프로젝트를 열 수 없습니다',
  missingAudioTitle: '오디오 데이터 없음',
  missingAudioMessage:
    '프로젝트를 열었지만, {n}곡에 오디오 데이터가 없습니다. 음악 라이브러리에서 해당 곡을 다시 추가하세요.',
  openDialogFailed: '열기 대화 상자를 열 수 없습니다',
  quitTitle: 'Orvalis 종료',
  quitUnsavedMessage: '“{name}”에 저장하지 않은 변경 사항이 있습니다. 종료하기 전에 저장하시겠습니까?',
  saveAndQuit: '저장 후 종료',
  quitWithoutSaving: '저장하지 않고 종료',
  stillUnsavedTitle: '저장하지 않은 변경 사항이 남아 있습니다',
  stillUnsavedMessage:
    '프로젝트를 저장하는 동안 바뀐 내용이 있어 파일에 포함되지 않았습니다. 그래도 종료하시겠습니까?',
  quitConfirmMessage: '애플리케이션을 종료하시겠습니까?',
  quit: '종료',
  cannotDeleteTitle: '삭제할 수 없습니다',
  lastFolderMessage: '폴더가 하나뿐입니다. 프로젝트에는 폴더가 하나 이상 있어야 합니다.',
  deleteFolderTitle: '폴더를 삭제하시겠습니까?',
  deleteFolderMessage:
    '“{name}” 폴더와 그 안의 큐 {cues}개, 클립 {clips}개를 삭제하시겠습니까? Ctrl+Z로 되돌릴 수 있습니다.',
  deleteFolderPlayingMessage:
    '“{name}” 폴더가 지금 재생 중입니다. 폴더와 그 안의 큐 {cues}개, 클립 {clips}개를 삭제하시겠습니까? Ctrl+Z로 되돌릴 수 있습니다.',
  deleteFolderButton: '폴더 삭제',
};
export default files;
