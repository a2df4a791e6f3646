// MIDI and OSC recording (the REC bar) and the companion links.
import type { FullTable } from '../types';

const midirec: FullTable<'midirec'> = {
  hint: 'MIDI REC：録音待機にして、ショーの再生中にコントローラーを演奏します。押すたびに REC レーンにキュークリップが作られます',
  armHint: '録音待機：ショーの再生中、MIDI コントローラーと Resolume での押下を記録します',
  on: 'オン',
  off: 'オフ',
  noMidi: '開いている MIDI 入力はありません',
  oscHint: 'Resolume が報告する操作も記録します（マウスや Resolume 自体のショートカットで起動したクリップ）',
  fire: '送出',
  fireHint: '録音中も記録したキューを送信し、Resolume がすぐに反応するようにします',
  addLane: '+ R',
  waiting: '最初の押下を待っています…',
  notRunning: 'ショーは再生されていません — 押下は再生ヘッドの位置に記録されます',
  idleHint: '● REC を押し、ショーを開始してコントローラーを演奏してください',
  logArmed: 'MIDI REC 待機 — ショーの再生中の押下を記録します',
  logDone: 'MIDI REC オフ — キュークリップを {n} 個記録しました（Ctrl+Z でテイク全体を削除）',
  logIdle: 'MIDI REC：何も記録されませんでした',
  logLearned: 'MIDI REC：{key} = {address}（Resolume から学習）',
  inspMidi: 'MIDI キー：{key}',
  inspClear: 'リンク解除',
  busy: 'ほかのプログラムが使用中：{ports}',
  padAuto: '自動',
  padHint: 'パッドの記録方法：自動（Resolume の反応で判断）、常に Trigger、または常に Piano',
  logPiano: 'MIDI REC：{key} を長押し → Piano キュー（先頭で押下、終端で解放）',
  logFollower:
    'MIDI REC：このマシンは {name} に追従しています（バックアップ）— メインマシンで録音してください。そのショー（新しいクリップを含む）は自動的にこちらに届きます',
  follower: 'このマシンは {name} に追従しています（バックアップ）：メインマシンで録音してください',
  logAdopted: 'MIDI REC：{key} は既存のキュー「{name}」を再生します',
  logStatePiano: '{key}：パッドを離すと Resolume がクリップを停止 → Piano',
  logStateTrigger: '{key}：パッドを離してもクリップは再生を続ける → Trigger',
  followBtn: 'SMPTE 入力',
  followHint: 'アドレスが対応している場合、記録したクリップは Resolume でショーの時間に追従します（SMPTE 入力）',
  bpmHint: 'MIDI REC の待機中は、OrvBPM で押したパッドも MIDI の押下と同様に記録されます。',
  logCompFlash:
    'MIDI REC {key}：Resolume は {slot} もオンにしましたが（同じレイヤー）、表示したのはパッド自身のクリップでした — 記録しません',
  logMap: '{app} の MIDI マップ「{preset}」を読み込みました — マッピング済みのキー／ノブ {n} 個：1 回の押下ですべての対象を記録します',
  mapTip: '{app} の MIDI マップ「{preset}」：マッピング済みのキー／ノブ {n} 個',
  mapChip: 'マップ',
  replace: '置換',
  overdub: '重ね録り',
  replaceHint:
    '置換：キューを再度録音すると、その位置以降の古いクリップを置き換えます。重ね録り：古いクリップは残ります。',
  clean: '重複を整理',
  cleanHint: '二重に記録されたクリップと、クリップのなくなった録音キューを削除します',
  cleanTitle: '重複を整理',
  cleanNone: '整理するものはありません：重複したクリップは見つかりませんでした。',
  cleanAsk: '{n} 個のクリップが二重に記録されています。重複を削除しますか？',
  cleanGo: '重複 {n} 個を削除',
  cleanDone: '重複を整理：二重に記録されたクリップ {n} 個を削除しました（Ctrl+Z で元に戻せます）',
  logReplace: '{name} を REC し直し：古いクリップ {n} 個を新しい押下で置き換えました',
  cleanWrong: 'OrvBPM のキュー {m} 個が誤ったアドレスを学習しています。パッドの割り当てを元に戻します。',
  cleanFix: 'キュー {m} 個を修正',
  cleanWrongDone:
    '重複を整理：誤って学習した OrvBPM のキュー {n} 個のパッドの割り当てを元に戻しました（Ctrl+Z で元に戻せます）',
  logParked:
    'ショー停止中（{tc}）の REC：同じレイヤーのため、後の押下が「{name}」を置き換えます（Resolume はレイヤーごとに 1 クリップを表示）',
  cleanOrphans: 'フォルダー内にクリップが残っていない MIDI REC キュー {k} 個を削除します。',
  cleanOrphansGo: 'キュー {k} 個を削除',
  cleanOrphansDone: '整理：クリップが残っていない MIDI REC キュー {k} 個をフォルダーから削除しました（Ctrl+Z で元に戻す）',
  logBpmNoOut:
    'OrvBPM · {name}：{host}:{port} に送信しています — Orvalis にはそこへの OSC 出力がないため、キューはオンになっている出力で再生されます。そこで再生するには、OSC 出力 {host}:{port} を追加してください。',
  padLightHint: 'Orv PadLight とリンクしている間、キューの点灯が Orv PadLight のパッドに送られます。',
  logPadRel:
    '{name}：エンドレスノブは位置ではなくステップを送信するため、記録されません',
};
export default midirec;
