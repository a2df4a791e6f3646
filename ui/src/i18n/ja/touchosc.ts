// The Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: 'ミニ TouchOSC',
  menu: 'ミニ TouchOSC',
  open: 'レイアウトを開く…',
  resize: 'ドラッグしてサイズを変更',
  connected: 'TouchOSC 接続中（{port}）',
  notConnected: 'TouchOSC はまだ検出されていません',
  mapLine: '{mapped}/{controls} 個のコントロールが Resolume でマッピング済み（{device}）',
  noMap: 'Resolume の MIDI マップが見つかりませんでした',
  needAuto: 'コントロールをキューに割り当てるには、オートトリガーをオンにしてください',
  needCue: 'キューを選択してから、コントロールをクリックしてください',
  forCue: 'コントロールをクリックしてキュー「{name}」に割り当て',
  notMapped: 'このコントロールは Resolume でマッピングされていません',
  cycleOnly: 'Resolume ではこのコントロールは選択肢を順に切り替えます — キューに使える単一の値はありません',
  assigned: 'キュー「{name}」は、このコントロールのメッセージを {n} 件送信するようになりました',
  logAssigned: 'TouchOSC {control} → {address}（ほか {n} 件）→ キュー「{name}」',
  tipNotMapped: 'Resolume でマッピングされていません',
  tipClick: 'クリックでこのコントロールを選択中のキューに割り当て',
  cannotRead: 'レイアウトを読み込めません：{error}',
  emptyHelp:
    'タブレットで使っている TouchOSC レイアウト（.tosc）を開いてください。コントロールがここに表示されます。オートトリガーがオンのときにクリックすると、そのコントロールが Resolume で行う操作を、選択中のキューに割り当てます。',
  moreLine: 'ほか {n} 件のアドレスも一緒に送信',
  moreClear: '最初のアドレスだけを送信',
  btnHint: 'ミニ TouchOSC：TouchOSC レイアウトのコントロールをキューに割り当てます',
  lights: 'キューの点灯',
  lightsTip: 'キューが再生中のコントロールをタブレット上で点灯させます',
  noLights: 'このレイアウトには点灯できるコントロールがありません',
  noLightsTip: 'キューの点灯には、TouchOSC レイアウト内に MIDI を受信するコントロールが必要です。',
};
export default touchosc;
