// The Traditional Chinese texts of the Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: '迷你 TouchOSC',
  menu: '迷你 TouchOSC',
  open: '開啟版面配置…',
  resize: '拖曳以調整大小',
  connected: 'TouchOSC 已連線（{port}）',
  notConnected: '尚未偵測到 TouchOSC',
  mapLine: '{mapped}/{controls} 個控制項已在 Resolume 中對應（{device}）',
  noMap: '找不到 Resolume 的 MIDI 對應',
  needAuto: '請開啟自動觸發，才能將控制項指定給 Cue',
  needCue: '請先選取 Cue，再按一下控制項',
  forCue: '按一下控制項，將它指定給 Cue「{name}」',
  notMapped: '此控制項未在 Resolume 中對應',
  cycleOnly: '此控制項在 Resolume 中會逐一切換選項——沒有可供 Cue 使用的單一數值',
  assigned: 'Cue「{name}」現在會傳送此控制項的 {n} 則訊息',
  logAssigned: 'TouchOSC {control} → {address}（另有 {n} 個）→ Cue「{name}」',
  tipNotMapped: '未在 Resolume 中對應',
  tipClick: '按一下以將此控制項指定給所選的 Cue',
  cannotRead: '無法讀取版面配置：{error}',
  emptyHelp:
    '開啟在平板電腦上執行的 TouchOSC 版面配置（.tosc）。其控制項會顯示在這裡；開啟自動觸發後，按一下其中一個，即可將它在 Resolume 中的作用指定給所選的 Cue。',
  moreLine: '另有 {n} 個位址會一併傳送',
  moreClear: '只傳送第一個位址',
  btnHint: '迷你 TouchOSC：您的 TouchOSC 版面配置，用來將其控制項指定給 Cue',
  lights: 'Cue 燈號',
  lightsTip: '點亮平板電腦上對應 Cue 正在播放的控制項',
  noLights: '此版面配置沒有可以點亮的控制項',
  noLightsTip: 'Cue 燈號需要 TouchOSC 版面配置中能接收 MIDI 的控制項。',
};
export default touchosc;
