// The Traditional Chinese texts of the mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: '迷你',
  hint: '迷你控制：一個永遠在最上層的小視窗，含計數器、播放控制與時間軸',
  menu: '迷你控制（永遠在最上層）',
  ltcHint: '按一下以開啟或關閉 LTC 讀取',
  play: '播放',
  pause: '暫停',
  stop: '停止',
  pin: '保持在其他視窗上層',
  waiting: '正在等待 Orvalis 的節目…',
  connecting: '正在連線到 Orvalis…',
  next: '下一個',
  remaining: '剩餘',
  noNext: '沒有後續 Cue',
  zoomIn: '放大',
  zoomOut: '縮小',
  fit: '全部',
  paste: '貼上',
};
export default mini;
