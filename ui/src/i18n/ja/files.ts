// Creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: '不明なエラー',
  serializeFailed: 'プロジェクトをシリアライズできませんでした',
  projectFileType: 'Orvalis プロジェクト',
  savedWithNewerEdits: '保存しました — 保存を押した後に加えた変更があります。もう一度保存してください。',
  savedMissingAudioTitle: '保存しましたが、オーディオデータがありません',
  savedMissingAudioMessage:
    'プロジェクトを保存しましたが、{n} 曲にオーディオデータがなく、データなしで保存されました。ミュージックライブラリからそれらの曲を追加し直してから保存してください。',
  saveFailedTitle: 'ファイルを保存できませんでした',
  saveFailedMessage:
    '{path} への保存に失敗しました：\n{error}\n\nプロジェクトはアプリ内にそのまま残っています。「名前を付けて保存…」で別の場所に保存してください。',
  saveFailedShortTitle: '保存できませんでした',
  saveAsDialogFailed: '「名前を付けて保存」ダイアログを開けませんでした',
  saveElsewhereTitle: '別の場所に保存しますか？',
  saveElsewhereMessage:
    'プロジェクトを元のファイルに保存できませんでした。「名前を付けて保存…」で別の場所に保存しますか？',
  saveAsButton: '名前を付けて保存…',
  later: '後で',
  unsavedLoseOnOpen: '保存せずに別のファイルを開くと、これらの変更は失われます。',
  unsavedLoseOnNew: '保存せずに新しいプロジェクトを作成すると、これらの変更は失われます。',
  openFailedTitle: 'ファイルを開けませんでした',
  corruptTitle: '破損したファイル',
  corruptMessage: 'ファイル {path} は破損しているため、プロジェクトとして読み込めません：\n{error}',
  invalidProjectTitle: '有効なプロジェクトファイルではありません',
  openProjectFailedTitle: 'プロジェクトを開けませんでした',
  missingAudioTitle: 'オーディオデータがありません',
  missingAudioMessage:
    'プロジェクトを開きましたが、{n} 曲にオーディオデータがありません。ミュージックライブラリからそれらの曲を追加し直してください。',
  openDialogFailed: '「開く」ダイアログを開けませんでした',
  quitTitle: 'Orvalis を終了',
  quitUnsavedMessage: '「{name}」には未保存の変更があります。終了する前に保存しますか？',
  saveAndQuit: '保存して終了',
  quitWithoutSaving: '保存せずに終了',
  stillUnsavedTitle: '未保存の変更が残っています',
  stillUnsavedMessage:
    'プロジェクトの保存中に加えられた変更は、ファイルに含まれていません。このまま終了しますか？',
  quitConfirmMessage: 'アプリケーションを終了してもよろしいですか？',
  quit: '終了',
  cannotDeleteTitle: '削除できません',
  lastFolderMessage: 'これが唯一のフォルダーです。プロジェクトには少なくとも 1 つのフォルダーが必要です。',
  deleteFolderTitle: 'フォルダーを削除しますか？',
  deleteFolderMessage:
    'フォルダー「{name}」を、キュー {cues} 個とクリップ {clips} 個ごと削除しますか？ Ctrl+Z で元に戻せます。',
  deleteFolderPlayingMessage:
    'フォルダー「{name}」は現在再生中です。キュー {cues} 個とクリップ {clips} 個ごと削除しますか？ Ctrl+Z で元に戻せます。',
  deleteFolderButton: 'フォルダーを削除',
};
export default files;
