// Simplified Chinese: the status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: '主时间码',
  fileUnsaved: '{path} — 有未保存的更改',
  fileSaved: '{path} — 已保存',
  notSavedYet: '尚未保存——请使用“另存为…”选择文件',
  newProject: '新项目',
  frameRate: '项目帧率',
  resolumeConnections: 'Resolume 连接：已连接 / OSC 输出总数',
  engineMode: '引擎',
  engineNative: '原生引擎',
  engineSim: '浏览器预览（SIM）',
  oscSendErrors: '{n} 个 OSC 输出发送出错——请查看“OSC 输出地址”',
  bpmLinked: 'OrvBPM 已关联 {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} 个打击垫',
};
export default titlebar;
