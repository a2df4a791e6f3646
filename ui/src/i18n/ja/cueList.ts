// The cue list panel.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: 'キューリスト',
  addCue: 'キュー',
  addCueTitle: 'アクティブなフォルダーにキューを追加',
  addFolder: 'フォルダー',
  addFolderTitle: 'フォルダー（曲）を追加',
  selCount: '{n} 件選択',
  copy: 'コピー',
  cut: '切り取り',
  paste: '貼り付け',
  pasteHere: 'コピーしたキューをアクティブなフォルダーに貼り付け',
  moveUp: '上へ移動',
  moveDown: '下へ移動',
  delete: '削除',
  searchPlaceholder: '名前または番号で検索…',
  clearSearch: '検索をクリア',
  noMatch: '「{query}」に一致するキューはありません。',
  emptyHint: 'このフォルダーにはまだキューがありません。**+ キュー**を押して追加するか、**REC** を押して録音待機にし、コントローラーを演奏してください。',
  cueCardTitle: 'クリックで選択、Shift または Ctrl/Cmd+クリックで複数選択、右クリックでその他の操作',
  dragToReorder: 'ドラッグして並べ替え',
  deleteCue: 'キューを削除',
  duplicateFolder: 'フォルダーを複製',
  duplicateFolderTitle: 'このフォルダーをキューとクリップごと複製',
  deleteFolder: 'フォルダーを削除',
  folderRowTitle: 'クリックでこのフォルダーを開き、ダブルクリックで名前を変更',
  expand: '展開',
  collapse: '折りたたむ',
  folderColor: 'フォルダーの色',
  offset: 'オフセット',
  offsetTitle:
    'このフォルダーが始まるタイムコード（HH:MM:SS:FF）。この時刻の LTC でフォルダーの先頭が再生されます。',
};
export default cueList;
