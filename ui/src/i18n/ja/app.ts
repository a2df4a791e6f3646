// Application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: 'インターフェースを再起動しました',
  uiRestartedMessage:
    'インターフェースを再読み込みしました。未保存の変更を含め、ショーは復元されています。',
  uiRestartedMessageMissing:
    'インターフェースを再読み込みし、ショーを復元しましたが、{n} 曲にオーディオデータがありません。ミュージックライブラリから追加し直してください。',
  oscInListening: 'OSC 入力：UDP {port} で受信中',
  oscInError: 'OSC 入力：{error}',
  oscInFailedTitle: 'OSC 入力ポートを開けませんでした',
  oscInFailedMessage:
    'OSC 受信用の UDP ポート {port} を開けませんでした：\n{error}\n\n別のプログラムが使用している可能性があります。{menu} で別のポートを選んでください。',
  remoteCueFallback: 'キュー',
  remoteClipFallback: 'クリップ',
  resizeCueListMusic: 'ドラッグしてキューリストとミュージックライブラリのサイズを変更',
  resizeLeft: 'ドラッグして左の列のサイズを変更',
  resizeTimelineInspector: 'ドラッグしてタイムラインとインスペクターのサイズを変更',
  resizeRight: 'ドラッグして右の列のサイズを変更',
  resizeDock: 'ドラッグして下部ドックのサイズを変更',
  panelTitleBar: 'タイトルバー',
  panelToolbar: 'ツールバー',
  panelCueList: 'キューリスト',
  panelMusicLibrary: 'ミュージックライブラリ',
  panelCounters: 'カウンター',
  panelTimeline: 'タイムライン',
  panelCueInspector: 'キューインスペクター',
  panelAddressOsc: 'OSC 送信先',
  panelWebRemote: 'Web リモート',
  panelMonitorDock: 'モニタードック',
  panelLtcSettings: 'LTC 設定',
  panelInterfaceColor: 'インターフェースの色',
  panelMenu: 'メニュー',
  panelDialogs: 'ダイアログ',
  autosaveRestored: '前回のセッションを復元しました：{name}',
  autosaveSetAsideTitle: '空のショーで起動しました',
  autosaveSetAsideMessage:
    '前回までの起動が正常に完了しなかったため、自動保存されたショーを退避し、Orvalis を空のショーで起動しました。\n\n退避したファイルの保存先：\n{dir}',
  reopenFailedTitle: 'ショーファイルを読み込めませんでした',
  reopenFailedRestoredMessage:
    '前回のショーのファイル {path} を読み込めませんでした：\n{error}\n\nショーは自動保存から復元されましたが、保存されていません。残すには保存してください。',
  reopenFailedMessage:
    '前回のショーのファイル {path} を読み込めませんでした：\n{error}\n\nOrvalis を新しいショーで起動しました。',
};
export default app;
