// Simplified Chinese: the Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: '迷你 TouchOSC',
  menu: '迷你 TouchOSC',
  open: '打开布局…',
  resize: '拖动以调整大小',
  connected: 'TouchOSC 在线（{port}）',
  notConnected: '尚未检测到 TouchOSC',
  mapLine: '{mapped}/{controls} 个控件已在 Resolume 中映射（{device}）',
  noMap: '未找到 Resolume 的 MIDI 映射',
  needAuto: '开启自动触发后才能将控件分配给提示点',
  needCue: '请先选择一个提示点，再单击控件',
  forCue: '单击一个控件，将其分配给提示点“{name}”',
  notMapped: '此控件未在 Resolume 中映射',
  cycleOnly: '此控件在 Resolume 中会循环切换选项——没有可供提示点使用的单一值',
  assigned: '提示点“{name}”现在发送此控件的 {n} 条消息',
  logAssigned: 'TouchOSC {control} → {address}（及另外 {n} 个）→ 提示点“{name}”',
  tipNotMapped: '未在 Resolume 中映射',
  tipClick: '单击将此控件分配给所选提示点',
  cannotRead: '无法读取布局：{error}',
  emptyHelp: '打开在平板上运行的 TouchOSC 布局（.tosc）。其控件会显示在这里；开启自动触发后，单击某个控件，即可将它在 Resolume 中的功能分配给所选提示点。',
  moreLine: '另有 {n} 个地址随之一起发送',
  moreClear: '只发送第一个地址',
  btnHint: '迷你 TouchOSC：将 TouchOSC 布局中的控件分配给提示点',
  lights: '提示点灯光',
  lightsTip: '点亮平板上那些提示点正在播放的控件',
  noLights: '此布局中没有可点亮的控件',
  noLightsTip: '提示点灯光需要 TouchOSC 布局中能接收 MIDI 的控件。',
};
export default touchosc;
