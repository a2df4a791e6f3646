// Simplified Chinese: the mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: '迷你',
  hint: '迷你控制：始终置顶的小窗口，包含计数器、走带控制和时间线',
  menu: '迷你控制（始终置顶）',
  ltcHint: '单击以开启或关闭 LTC 读取',
  play: '播放',
  pause: '暂停',
  stop: '停止',
  pin: '保持在其他窗口之上',
  waiting: '正在等待 Orvalis 的演出…',
  connecting: '正在连接 Orvalis…',
  next: '下一个',
  remaining: '剩余',
  noNext: '没有后续提示点',
  zoomIn: '放大',
  zoomOut: '缩小',
  fit: '全部',
  paste: '粘贴',
};
export default mini;
