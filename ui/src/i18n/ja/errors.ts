// The crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: 'インターフェースでエラーが発生しました — プロジェクトは失われていません',
  uiCrashedBody:
    '**インターフェースを復元**を押すと、作業していた状態から続行できます。エラーが再発する場合は、**名前を付けて保存…**でプロジェクトをファイルに保存してから終了し、Orvalis を起動し直してください。',
  restore: 'インターフェースを復元',
  saveAs: '名前を付けて保存…',
  quitApp: 'アプリを終了',
  savedTo: '保存しました：{path}',
  saveFailed: '保存に失敗しました：{error}',
  panelError: '{panel}でエラーが発生しました',
  thisPanel: 'このパネル',
  retry: '再試行',
  quitTitle: 'Orvalis を終了',
  quitDirtyMessage: 'インターフェースでエラーが発生し、プロジェクトには未保存の変更があります。\n保存せずに終了しますか？',
  quitMessage: 'アプリケーションを終了しますか？',
  quit: '終了',
  cancel: 'キャンセル',
};
export default errors;
