// The notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: 'タイムライン上の曲のノート。曲の下をダブルクリックして追加します',
  hide: 'ノートを隠す',
  show: 'ノートを表示',
  edit: 'ノートのダイアグラムを開く…',
  jump: '再生ヘッドをここへジャンプ',
  empty: 'ノートなし',
  noSongHere: 'この位置に音楽クリップはありません — ノートは曲の下に置きます。',
  addHere: 'ここにノートを追加（{tc}）',
  editText: 'テキストを編集',
  addItem: '下にアイテムを追加',
  toPlayhead: '赤い再生ヘッドへ移動',
  deleteBlock: 'このノートを削除',
  deleteItem: 'このアイテムを削除',
  blockHint: 'ドラッグで時間上を移動、ダブルクリックで編集、右クリックでその他の操作',
};
export default noteslane;
