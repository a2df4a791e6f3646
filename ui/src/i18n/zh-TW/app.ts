// The Traditional Chinese application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: '介面已重新啟動',
  uiRestartedMessage: '介面已重新載入。您的節目（包括尚未儲存的變更）已還原。',
  uiRestartedMessageMissing:
    '介面已重新載入，節目也已還原，但有 {n} 首歌曲沒有音訊資料。請從音樂庫重新加入這些歌曲。',
  oscInListening: 'OSC 輸入正在 UDP {port} 接聽',
  oscInError: 'OSC 輸入：{error}',
  oscInFailedTitle: '無法開啟 OSC 輸入連接埠',
  oscInFailedMessage:
    '無法開啟 UDP 連接埠 {port} 來接收 OSC：\n{error}\n\n可能有其他程式正在使用此連接埠。請在「{menu}」中選擇其他連接埠。',
  remoteCueFallback: 'Cue',
  remoteClipFallback: '片段',
  resizeCueListMusic: '拖曳以調整 Cue 清單與音樂庫的大小',
  resizeLeft: '拖曳以調整左欄寬度',
  resizeTimelineInspector: '拖曳以調整時間軸與檢閱器的大小',
  resizeRight: '拖曳以調整右欄寬度',
  resizeDock: '拖曳以調整底部面板的高度',
  panelTitleBar: '標題列',
  panelToolbar: '工具列',
  panelCueList: 'Cue 清單',
  panelMusicLibrary: '音樂庫',
  panelCounters: '計數器',
  panelTimeline: '時間軸',
  panelCueInspector: 'Cue 檢閱器',
  panelAddressOsc: 'OSC 連線',
  panelWebRemote: '網頁遙控',
  panelMonitorDock: '監看面板',
  panelLtcSettings: 'LTC 設定',
  panelInterfaceColor: '介面色彩',
  panelMenu: '選單',
  panelDialogs: '對話方塊',
  autosaveRestored: '已還原上次的工作階段：{name}',
  autosaveSetAsideTitle: '已以空白節目啟動',
  autosaveSetAsideMessage:
    '前幾次啟動都未能完成，因此自動儲存的節目已移到一旁，Orvalis 以空白節目啟動。\n\n移到一旁的檔案存放在：\n{dir}',
  reopenFailedTitle: '無法讀取節目檔案',
  reopenFailedRestoredMessage:
    '無法讀取上次節目的檔案 {path}：\n{error}\n\n節目已從自動儲存還原，但尚未儲存：請儲存以保留節目。',
  reopenFailedMessage:
    '無法讀取上次節目的檔案 {path}：\n{error}\n\nOrvalis 已以新節目啟動。',
};
export default app;
