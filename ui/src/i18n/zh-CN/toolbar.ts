// Simplified Chinese: the toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: '关闭 LTC 才能使用走带控制',
  previousCue: '上一个提示点',
  ltcChasing: 'LTC 正在驱动演出——关闭 LTC 才能手动播放',
  playFromRedBar: '从红色播放头处播放（空格键）',
  pause: '暂停（空格键）',
  stop: '停止并回到开头',
  nextCue: '下一个提示点',
  autoTriggerTitle: '自动触发：在 Resolume 中单击片段或列，即可将其地址赋给所选提示点',
  autoTriggerOn: '自动触发：开',
  autoTriggerOff: '自动触发：关',
  ltcTitle: '从“LTC / SMPTE 设置”中指定的音频输入读取 LTC 并跟随',
  ltcReceiverOn: '● LTC 接收：开',
  ltcOff: '○ LTC：关',
  toolsTitle: '时间线工具',
  pointerTool: '指针（V）：选择和移动片段',
  scissorsTool: '剪刀（C）：单击片段将其切开',
  offset: '偏移',
  offsetTitle: '项目的时间码偏移（HH:MM:SS:FF）',
  projectFrameRate: '项目帧率',
  laneWidth: '轨宽',
  laneWidthTitle: '时间线缩放（Ctrl/Cmd+滚轮）',
  laneHeight: '轨高',
  laneHeightTitle: '轨道高度（在时间线上 Shift+滚轮）',
  togglePanels: '显示或隐藏面板',
  more: '更多工具',
  oscMonitor: 'OSC 监视器',
  ltcWaveform: 'LTC 波形',
  webRemote: '网页遥控',
};
export default toolbar;
