// The Traditional Chinese texts of the LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE——接收端（從屬）',
  cancel: '取消',
  save: '儲存',
  intro:
    'Orvalis 從音訊輸入讀取 LTC（SMPTE 時間碼），並依此觸發節目中的 Cue。它只接收時間碼，從不產生時間碼。',
  audioOutput: '音訊輸出（音樂）',
  audioOutputHint: '音樂庫的歌曲會從此輸出播放。',
  audioInput: '音訊輸入（LTC）',
  refresh: '重新整理',
  rescanTitle: '重新掃描音訊裝置',
  channelsShort: '{n} 聲道',
  systemDefault: '（系統預設）',
  notConnected: '（未連接）',
  channelsDetected: '偵測到 {n} 個聲道',
  receiving: '接收方式：{source}',
  sourceNative: '原生',
  channelOf: '第 {channel} 聲道（共 {channels} 聲道）',
  sourceFps: '來源 {fps} fps',
  error: '錯誤：{error}',
  logError: 'LTC：{error}',
  channel: '聲道',
  inputChannel: '輸入聲道 {n}',
  stereoPair: '立體聲（{a}+{b}）',
  frames: '影格',
  multitrack: '讀取 LTC（多軌輸入）',
  oscInputs: 'OSC 輸入',
  addInput: '新增輸入',
  oscInputsHint: '其他裝置將 OSC 傳送到 {ip} 上某個輸入的連接埠；Resolume 也將回饋傳送到同一個連接埠。',
  listenAddressTitle: '要接聽的位址；0.0.0.0 會接聽這台電腦的所有網路',
  oscOutputs: 'OSC 輸出',
  addOutput: '新增輸出',
  oscOutputsHint: '接收 Cue 的 Resolume 執行個體與其他接收端。',
  thisIp: '這台電腦的 IP：',
  inputAway: '「{requested}」不存在：在它回來之前讀取「{device}」',
  inputAwayNothing: '「{requested}」不存在：在它回來之前不讀取任何輸入',
  inputAwayOwnOutput:
    '「{requested}」不存在：在它回來之前不讀取任何輸入，因為唯一的其他輸入是歌曲本身的輸出',
};
export default ltc;
