// Actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: 'メモ…',
  editNote: 'メモを編集…',
  startOnly: 'クリップの先頭でのみ実行',
  startOnlyHint:
    '再生ヘッドがクリップの先頭を通過したときにのみキューを実行します。クリップの途中から再生を始めたときは実行しません',
  startOnlySmpte: 'SMPTE 入力がこのクリップに追従している間は、「クリップの先頭でのみ実行」は適用されません',
  noteTitle: 'メモ — {name}',
  notePlaceholder: 'このクリップのメモを入力…',
  save: '保存',
  cancel: 'キャンセル',
  clearNote: 'メモを削除',
  saveHint: 'Ctrl/Cmd+Enter で保存',
  hide: 'クリップを非表示（OSC なし）',
  hideHint: '非表示のクリップはタイムラインに残りますが、OSC を送信しません',
  hiddenTip: '非表示：このクリップは OSC を送信しません',
  allHidden: 'キュー「{name}」：このフォルダー内のクリップがすべて非表示のため、何も再生されません',
};
export default clipx;
