// Simplified Chinese: actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: '备注…',
  editNote: '编辑备注…',
  startOnly: '仅在片段开头触发',
  startOnlyHint: '仅当播放头越过片段开头时才触发提示点；从片段中间开始播放时不触发',
  startOnlySmpte: 'SMPTE 输入跟随此片段时，“仅在片段开头触发”不起作用',
  noteTitle: '备注 — {name}',
  notePlaceholder: '为此片段写一条备注…',
  save: '保存',
  cancel: '取消',
  clearNote: '删除备注',
  saveHint: 'Ctrl/Cmd+Enter 保存',
  hide: '隐藏片段（不发送 OSC）',
  hideHint: '隐藏的片段仍保留在时间线上，但不发送 OSC',
  hiddenTip: '已隐藏：此片段不发送 OSC',
  allHidden: '提示点“{name}”：它在此文件夹中的所有片段均已隐藏——未播放任何内容',
};
export default clipx;
