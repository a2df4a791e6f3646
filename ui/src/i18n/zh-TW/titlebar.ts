// The Traditional Chinese texts of the status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: '主時間碼',
  fileUnsaved: '{path}——有尚未儲存的變更',
  fileSaved: '{path}——已儲存',
  notSavedYet: '尚未儲存——請使用「另存新檔…」選擇檔案',
  newProject: '新專案',
  frameRate: '專案影格速率',
  resolumeConnections: 'Resolume 連線：已連線／全部 OSC 輸出',
  engineMode: '引擎',
  engineNative: '原生引擎',
  engineSim: '瀏覽器預覽（SIM）',
  oscSendErrors: '{n} 個 OSC 輸出發生傳送錯誤——請查看「OSC 連線」',
  bpmLinked: 'OrvBPM 已連結 {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} 個打擊墊',
};
export default titlebar;
