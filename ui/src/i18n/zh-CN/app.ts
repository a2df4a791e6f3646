// Simplified Chinese: application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: '界面已重新启动',
  uiRestartedMessage: '界面已重新加载。演出（包括未保存的更改）已恢复。',
  uiRestartedMessageMissing: '界面已重新加载，演出也已恢复，但有 {n} 首歌曲没有音频数据。请从音乐库重新添加这些歌曲。',
  oscInListening: 'OSC 输入正在监听 UDP {port}',
  oscInError: 'OSC 输入：{error}',
  oscInFailedTitle: '无法打开 OSC 输入端口',
  oscInFailedMessage: '无法打开 UDP 端口 {port} 来接收 OSC：\n{error}\n\n可能有其他程序正在使用该端口。请在“{menu}”中选择其他端口。',
  remoteCueFallback: '提示点',
  remoteClipFallback: '片段',
  resizeCueListMusic: '拖动以调整提示点列表和音乐库的大小',
  resizeLeft: '拖动以调整左栏宽度',
  resizeTimelineInspector: '拖动以调整时间线和检查器的大小',
  resizeRight: '拖动以调整右栏宽度',
  resizeDock: '拖动以调整底部停靠栏的高度',
  panelTitleBar: '标题栏',
  panelToolbar: '工具栏',
  panelCueList: '提示点列表',
  panelMusicLibrary: '音乐库',
  panelCounters: '计数器',
  panelTimeline: '时间线',
  panelCueInspector: '提示点检查器',
  panelAddressOsc: 'OSC 输出地址',
  panelWebRemote: '网页遥控',
  panelMonitorDock: '监视器停靠栏',
  panelLtcSettings: 'LTC 设置',
  panelInterfaceColor: '界面颜色',
  panelMenu: '菜单',
  panelDialogs: '对话框',
  autosaveRestored: '已恢复上次会话：{name}',
  autosaveSetAsideTitle: '已使用空白演出启动',
  autosaveSetAsideMessage: '前几次启动均未完成，因此自动保存的演出已被搁置，Orvalis 使用空白演出启动。\n\n被搁置的文件保存在：\n{dir}',
  reopenFailedTitle: '无法读取演出文件',
  reopenFailedRestoredMessage:
    '无法读取上次演出的文件 {path}：\n{error}\n\n演出已从自动保存中恢复，但尚未保存：请保存以保留它。',
  reopenFailedMessage:
    '无法读取上次演出的文件 {path}：\n{error}\n\nOrvalis 已使用新演出启动。',
};
export default app;
