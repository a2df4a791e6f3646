// Texts the back end shows itself (native dialogs and the firewall help page), handed over with
// set_ui_strings.
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Orvalis プロジェクトに名前を付けて保存…',
  openTitle: 'Orvalis プロジェクトを開く',
  projectFilter: 'Orvalis プロジェクト',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'インターフェースが応答していません。\n\n今すぐアプリケーションを終了しますか？（未保存の変更は失われます）',
  quitNow: '終了',
  cancel: 'キャンセル',
  winTitle: 'この Windows PC 上の Resolume',
  winReached: '✓ このコンピューターはネットワーク経由で Orvalis に到達しました。',
  winYourIp: 'このコンピューターの IP：**{ip}** — 「Orvalis ▸ OSC 送信先 ▸ ホスト」に、この IP をそのまま入力してください。',
  winOpenOnPc:
    'このページは Resolume を実行している Windows PC 用です。その PC のブラウザーで http://{mac}/win を開いてください。',
  winStep1:
    'ファイアウォール設定ツールをダウンロードして実行します。Windows が管理者の許可を求めます。SmartScreen が表示された場合は、**詳細情報 ▸ 実行**を選びます。',
  winDownload: '{name} をダウンロード',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC：**OSC Input ON**、**Incoming Port** = Orvalis でこの PC に設定したポート。',
  winStep3:
    '「テスト」／「OSC から選択」用：**OSC Output ON**、**Outgoing Address = {mac}**、**Outgoing Port = {inPort}**。',
  winStep4:
    'Orvalis で、その出力の**テスト**を押します。Resolume ▸ Preferences ▸ OSC ▸ **Monitor** に、届いたすべてのメッセージが表示されます。',
  winWhat:
    'この設定ツールは、ネットワークをプライベートに設定し、すべてのネットワークの種類で Resolume（Arena / Avenue）が Windows Defender Firewall を通過できるようにし、Resolume をブロックする古い規則を無効にして、UDP 7000〜7010 を開きます。元に戻すには、「Windows Defender Firewall ▸ 詳細設定」で規則グループ「Orvalis」を削除してください。',
  firewallPrompt:
    'Orvalis は、macOS のファイアウォールで受信接続（Web リモート、ほかのコンピューターからの OSC）を許可しようとしています。',
  toscTitle: 'TouchOSC レイアウトを開く',
  toscFilter: 'TouchOSC レイアウト',
};
export default native;
