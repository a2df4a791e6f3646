// The counters bar of the main window and the counters of the mini window.
import type { FullTable } from '../types';

const counters: FullTable<'counters'> = {
  current: '現在',
  ltcInput: 'LTC 入力',
  ltcLocked: '● ロック',
  ltcWaiting: '◐ 信号待ち…',
  ltcOff: '○ LTC オフ',
  fpsMismatchTitle:
    'LTC ソースのフレームレートがプロジェクトと異なります。プロジェクトのフレームレートをソースに合わせてください。',
  fpsMismatch: '⚠ ソース {measured} fps ≠ {fps}',
  nextCue: '次のキュー',
  noUpcomingCue: '次のキューなし',
  remaining: '残り',
  nudgeSeconds: '{n} 秒',
  counterSize: 'カウンターのサイズ',
  ltcInputAway: '⚠「{requested}」がありません — 「{device}」を読み取り中',
  ltcInputAwayNothing: '⚠「{requested}」がありません — 何も読み取っていません',
  ltcInputAwayTitle:
    'LTC 設定で選んだ LTC 入力がありません。戻りしだい再び読み取ります。',
};
export default counters;
