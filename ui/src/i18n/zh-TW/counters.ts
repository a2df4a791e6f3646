// The Traditional Chinese texts of the counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: '目前',
  ltcInput: 'LTC 輸入',
  ltcLocked: '● 已鎖定',
  ltcWaiting: '◐ 等待中…',
  ltcOff: '○ LTC：關',
  fpsMismatchTitle: 'LTC 來源的影格速率與專案不同。請將專案影格速率設為與來源相同。',
  fpsMismatch: '⚠ 來源 {measured} fps ≠ {fps}',
  nextCue: '下一個 Cue',
  noUpcomingCue: '沒有後續 Cue',
  remaining: '剩餘',
  nudgeSeconds: '{n} 秒',
  counterSize: '計數器大小',
  ltcInputAway: '⚠ 缺少「{requested}」——正在讀取「{device}」',
  ltcInputAwayNothing: '⚠ 缺少「{requested}」——未讀取任何輸入',
  ltcInputAwayTitle:
    'LTC 設定中選擇的 LTC 輸入不存在。它一回來就會重新讀取。',
};
export default counters;
