// The remote page on phones and tablets; it receives these texts with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Orvalis リモート',
  nextCue: '次のキュー',
  noUpcomingCue: '次のキューなし',
  remaining: '残り',
  play: '再生',
  pause: '一時停止',
  stop: '停止',
  waiting: 'Orvalis を待っています…',
  hint:
    'キュークリップはここでは表示のみ · フォルダーをタップで選択 · タイムラインをタップでジャンプ · 「再生」で選択中のフォルダーを再生',
  noFolders: 'フォルダーはまだありません — Orvalis でキューを追加してください',
  toggleCues: 'キューの表示／非表示',
  offset: 'オフセット',
  tapToSelect: 'タップで選択',
  playing: '再生中',
  selected: '選択中',
  ltcHint: 'LTC タイムコードに追従中 — 再生／一時停止／停止はタイムコードソースに従います',
  ltcLost: 'LTC — 信号なし',
  viewList: 'リスト',
  viewTimeline: 'タイムライン',
};
export default webRemote;
