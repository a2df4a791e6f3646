// The Traditional Chinese texts for creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: '未知的錯誤',
  serializeFailed: '無法序列化專案',
  projectFileType: 'Orvalis 專案',
  savedWithNewerEdits: '已儲存——按下「儲存」之後又有新的變更，請再儲存一次。',
  savedMissingAudioTitle: '已儲存，但缺少音訊資料',
  savedMissingAudioMessage:
    '專案已儲存，但有 {n} 首歌曲沒有音訊資料，因此儲存時未包含音訊。請從音樂庫重新加入這些歌曲，然後再儲存。',
  saveFailedTitle: '無法儲存檔案',
  saveFailedMessage:
    '儲存到 {path} 失敗：\n{error}\n\n專案在應用程式中仍完好無損。請嘗試使用「另存新檔…」儲存到其他位置。',
  saveFailedShortTitle: '無法儲存',
  saveAsDialogFailed: '無法開啟「另存新檔」對話方塊',
  saveElsewhereTitle: '要儲存到其他位置嗎？',
  saveElsewhereMessage: '無法將專案儲存到原本的檔案。要使用「另存新檔…」儲存到其他位置嗎？',
  saveAsButton: '另存新檔…',
  later: '稍後',
  unsavedLoseOnOpen: '若未儲存就開啟其他檔案，這些變更將會遺失。',
  unsavedLoseOnNew: '若未儲存就建立新專案，這些變更將會遺失。',
  openFailedTitle: '無法開啟檔案',
  corruptTitle: '檔案已損毀',
  corruptMessage: '檔案 {path} 已損毀，無法當作專案讀取：\n{error}',
  invalidProjectTitle: '不是有效的專案檔案',
  openProjectFailedTitle: '無法開啟專案',
  missingAudioTitle: '缺少音訊資料',
  missingAudioMessage: '專案已開啟，但有 {n} 首歌曲沒有音訊資料。請從音樂庫重新加入這些歌曲。',
  openDialogFailed: '無法開啟「開啟」對話方塊',
  quitTitle: '結束 Orvalis',
  quitUnsavedMessage: '「{name}」有尚未儲存的變更。要在結束前儲存嗎？',
  saveAndQuit: '儲存並結束',
  quitWithoutSaving: '結束但不儲存',
  stillUnsavedTitle: '仍有尚未儲存的變更',
  stillUnsavedMessage: '專案儲存期間又有變更，這些變更不在檔案中。仍要結束嗎？',
  quitConfirmMessage: '確定要結束應用程式嗎？',
  quit: '結束',
  cannotDeleteTitle: '無法刪除',
  lastFolderMessage: '這是唯一的資料夾。專案至少需要一個資料夾。',
  deleteFolderTitle: '要刪除資料夾嗎？',
  deleteFolderMessage:
    '要刪除資料夾「{name}」及其中的 {cues} 個 Cue 與 {clips} 個片段嗎？可以按 Ctrl+Z 復原。',
  deleteFolderPlayingMessage:
    '資料夾「{name}」正在播放。要刪除它及其中的 {cues} 個 Cue 與 {clips} 個片段嗎？可以按 Ctrl+Z 復原。',
  deleteFolderButton: '刪除資料夾',
};
export default files;
