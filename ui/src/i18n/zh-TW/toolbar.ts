// The Traditional Chinese texts of the toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: '請關閉 LTC 才能使用播放控制',
  previousCue: '上一個 Cue',
  ltcChasing: 'LTC 正在控制節目——請關閉 LTC 才能手動播放',
  playFromRedBar: '從紅線開始播放（空白鍵）',
  pause: '暫停（空白鍵）',
  stop: '停止並回到開頭',
  nextCue: '下一個 Cue',
  autoTriggerTitle: '自動觸發：在 Resolume 中按一下片段或欄，即可將其位址指定給所選的 Cue',
  autoTriggerOn: '自動觸發：開',
  autoTriggerOff: '自動觸發：關',
  ltcTitle: '從「LTC / SMPTE 設定」中指定的音訊輸入讀取 LTC 並跟隨',
  ltcReceiverOn: '● LTC 接收：開',
  ltcOff: '○ LTC：關',
  toolsTitle: '時間軸工具',
  pointerTool: '指標（V）：選取並移動片段',
  scissorsTool: '剪刀（C）：按一下片段即可切開',
  offset: '偏移',
  offsetTitle: '專案的時間碼偏移（HH:MM:SS:FF）',
  projectFrameRate: '專案影格速率',
  laneWidth: '軌寬',
  laneWidthTitle: '時間軸縮放（Ctrl/Cmd+滾輪）',
  laneHeight: '軌高',
  laneHeightTitle: '軌道高度（在時間軸上 Shift+滾輪）',
  togglePanels: '顯示或隱藏面板',
  more: '更多工具',
  oscMonitor: 'OSC 監看器',
  ltcWaveform: 'LTC 波形',
  webRemote: '網頁遙控',
};
export default toolbar;
