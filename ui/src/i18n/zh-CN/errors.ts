// Simplified Chinese: the crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: '界面出错——项目仍完好无损',
  uiCrashedBody: '按**恢复界面**可从中断处继续。如果错误再次出现，请使用**另存为…**将项目保存到文件中，然后退出并重新启动 Orvalis。',
  restore: '恢复界面',
  saveAs: '另存为…',
  quitApp: '退出应用',
  savedTo: '已保存：{path}',
  saveFailed: '保存失败：{error}',
  panelError: '{panel}出错',
  thisPanel: '此面板',
  retry: '重试',
  quitTitle: '退出 Orvalis',
  quitDirtyMessage: '界面出错，且项目有尚未保存的更改。\n确定不保存就退出吗？',
  quitMessage: '要退出应用吗？',
  quit: '退出',
  cancel: '取消',
};
export default errors;
