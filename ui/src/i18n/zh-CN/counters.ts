// Simplified Chinese: the counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: '当前',
  ltcInput: 'LTC 输入',
  ltcLocked: '● 已锁定',
  ltcWaiting: '◐ 等待中…',
  ltcOff: '○ LTC：关',
  fpsMismatchTitle: 'LTC 信号源的帧率与项目不同。请将项目帧率设为与信号源一致。',
  fpsMismatch: '⚠ 信号源 {measured} fps ≠ {fps}',
  nextCue: '下一提示点',
  noUpcomingCue: '没有后续提示点',
  remaining: '剩余',
  nudgeSeconds: '{n} 秒',
  counterSize: '计数器大小',
  ltcInputAway: '⚠ 缺少“{requested}”——正在读取“{device}”',
  ltcInputAwayNothing: '⚠ 缺少“{requested}”——未读取任何输入',
  ltcInputAwayTitle:
    'LTC 设置中选择的 LTC 输入不存在。它一回来就会重新读取。',
};
export default counters;
