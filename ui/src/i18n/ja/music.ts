// The music library.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: '音楽',
  addMusic: '音楽を追加',
  sortAz: '名前順',
  sortByNameHint: '曲を名前順に並べ替え',
  selectedCount: '{n} 件選択',
  copy: 'コピー',
  cut: '切り取り',
  paste: '貼り付け',
  moveUp: '上へ移動',
  moveDown: '下へ移動',
  delete: '削除',
  cancel: 'キャンセル',
  clear: '選択を解除',
  remove: '曲を削除',
  analyzing: 'オーディオを解析中…',
  dropHint: 'ここにオーディオファイルをドロップ（WAV、AIFF、MP3 など）',
  searchPlaceholder: '曲を検索…',
  empty: '音楽はまだありません。**音楽を追加**で曲を追加するか、ここにオーディオファイルをドロップしてから、タイムラインにドラッグしてください。',
  noMatch: '「{query}」に一致する音楽はありません。',
  itemHint: 'タイムラインにドラッグして曲を配置、ダブルクリックで名前を変更、右クリックでその他の操作',
  swatchHint: '曲の色',
  sizeMb: '{size} MB',
  deleteConfirmTitle: '音楽を削除しますか？',
  deleteConfirmMsgOne: 'この曲はタイムライン上の {n} 個のクリップで使われています。それらも削除されます。',
  deleteConfirmMsgMany:
    'これら {count} 曲はタイムライン上の {n} 個のクリップで使われています。それらも削除されます。',
  notAudioTitle: 'オーディオファイルではありません',
  notAudioMsg: 'どのファイルも、Orvalis で再生できるオーディオファイル（WAV、AIFF、MP3、AAC、M4A、FLAC、OGG）ではありません。',
  addFailedTitle: '音楽を追加できませんでした',
  addFailedMsg: '「{name}」\n\n{error}',
};
export default music;
