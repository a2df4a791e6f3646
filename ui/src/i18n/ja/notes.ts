// The song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: 'ノート（ダイアグラム）…',
  open: 'ノート',
  title: 'ノート — {name}',
  help: 'ブロックは曲の各パート、アイテムはその下の詳細です。⏱ でブロックやアイテムを赤い再生ヘッドに固定すると、タイムライン上のその時刻に表示されます。',
  emptyHint: 'ノートはまだありません。曲のパートごとにブロックを追加してください。',
  addBlock: 'ブロックを追加',
  addItem: 'アイテムを追加',
  blockPlaceholder: '曲のパート…',
  itemPlaceholder: '詳細…',
  pinHint: '赤い再生ヘッドに固定',
  timeHint: 'クリックで再生ヘッドをここへ移動',
  clearTime: '時刻を削除',
  delete: '削除',
  count: 'ノート {n} 件',
  close: '閉じる',
  noClipUnderPlayhead: 'この曲は赤い再生ヘッドの下にありません',
  ltcDrives: 'LTC が再生ヘッドを動かしています — 移動するには LTC をオフにしてください',
  notOnTimeline: 'この曲は開いているフォルダーのタイムライン上にありません',
};
export default notes;
