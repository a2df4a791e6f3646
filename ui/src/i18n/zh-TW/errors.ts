// The Traditional Chinese texts of the crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: '介面發生錯誤——您的專案仍完好無損',
  uiCrashedBody:
    '按**還原介面**即可從剛才的位置繼續。若錯誤再次出現，請使用**另存新檔…**將專案存成檔案，然後結束並重新啟動 Orvalis。',
  restore: '還原介面',
  saveAs: '另存新檔…',
  quitApp: '結束應用程式',
  savedTo: '已儲存：{path}',
  saveFailed: '儲存失敗：{error}',
  panelError: '{panel}發生錯誤',
  thisPanel: '此面板',
  retry: '重試',
  quitTitle: '結束 Orvalis',
  quitDirtyMessage: '介面發生錯誤，且專案有「尚未儲存」的變更。\n要不儲存就結束嗎？',
  quitMessage: '要結束應用程式嗎？',
  quit: '結束',
  cancel: '取消',
};
export default errors;
