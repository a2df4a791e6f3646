// The Address OSC panel: the OSC Outs, their link test and the search for Resolume.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'OSC 送信先',
  add: '追加',
  instanceName: 'インスタンス名',
  on: '● オン',
  connect: '接続',
  remove: 'この OSC 出力を削除',
  host: 'ホスト / IP',
  port: 'ポート',
  helpSameMachine: '**このコンピューター上の Resolume：**ホスト = {ip}、ポート = Resolume の Incoming Port。',
  helpTwoMachines: '**別のコンピューター上の Resolume**（両方が同じネットワーク上）：',
  helpStep1: '1. Resolume のコンピューターで：Preferences ▸ OSC ▸ OSC Input ON にし、Incoming Port を控えます。',
  helpStep2: '2. こちらで：ホスト = そのコンピューターの IP アドレス、ポート = その Incoming Port。',
  helpStep3: '3. **接続**を押し、次に**テスト**を押して接続を確認します。',
  helpNote:
    '「テスト」「OSC から選択」「SMPTE 入力」を使うには、Resolume からも OSC Output をこのコンピューターへ返す必要があります。',
  hostPlaceholder: '127.0.0.1 または 192.168.1.20',
  needHost: 'Resolume を実行しているコンピューターの IP アドレスを入力してください。',
  hostInvalid: '有効な IP アドレスではありません — 192.168.1.20 のように入力してください。',
  subnetWarn:
    '{host} はこのコンピューターのネットワーク上にありません（このコンピューター：{ips}）。アドレスとケーブル／Wi-Fi を確認してください。',
  test: 'テスト',
  testTitle: 'テストメッセージを送信し、Resolume の応答を待ちます',
  testing: '接続を確認中…',
  resultError: '✖ 送信できません：{error}',
  resultEcho: '✓ Resolume が応答しました — 双方向で接続できています。',
  resultNoEcho: '{target} に送信しましたが、Resolume から応答がありません。確認事項：',
  checkInput: 'Resolume ▸ Preferences ▸ OSC：**OSC Input ON**、Incoming Port は **{port}**。',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC：**OSC Output ON**、送信先は **{ip}** のポート **{inPort}**（応答に必要）。',
  errHostUnreachableMac:
    'コンピューターに到達できません。Mac では、「システム設定 ▸ プライバシーとセキュリティ ▸ ローカルネットワーク」で Orvalis を許可してください。',
  errHostUnreachable:
    'コンピューターに到達できません。IP アドレス、ケーブル／Wi-Fi、相手の電源が入っているかを確認してください。',
  errNetworkUnreachable:
    'このコンピューターから {host} へ通じるネットワークがありません。ケーブル／Wi-Fi を確認してください。',
  errPermission:
    'システムが送信を拒否しました。ファイアウォールまたはセキュリティ設定が Orvalis をブロックしています。',
  errResolve: '名前 {host} が見つかりませんでした — 代わりに IP アドレスを入力してください。',
  errOther: 'アドレスとネットワークを確認してください。',
  stats: '{n} 件のメッセージを送信',
  statsNone: 'まだ何も送信していません',
  statsErr: ' · エラー {n} 件',
  resultSelf:
    '✖ ポート {port} は Orvalis 自身の OSC 入力です。テストは Resolume からではなく、このアプリに戻ってきました。',
  resultNoEchoLocal: 'このコンピューター上の {target} に送信しましたが、Resolume から応答がありません。確認事項：',
  resultReached:
    '{host} のコンピューターは見つかりましたが、{target} の Resolume から応答がありません。確認事項：',
  resultNoHost:
    '✖ このネットワークの {host} に応答するコンピューターがありません（このコンピューター：{ips}）。IP アドレスとケーブル／Wi-Fi を確認してください。',
  checkFirewallWin:
    'Windows のファイアウォールが Resolume をブロックしている可能性があります。Resolume の PC で **{url}** を開き、手順に従ってください。',
  checkFirewallWinOff:
    'Windows のファイアウォールが Resolume をブロックしている可能性があります。Web リモートを開始してから、Resolume の PC で **{url}** を開いてください。',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** で、テストメッセージが届いているかを確認できます。',
  helpShort: '同じコンピューター：127.0.0.1 · 別のコンピューター：Resolume の IP。ポート = Resolume の Incoming Port。',
  find: 'Resolume を検索',
  finding: '検索中…',
  findTitle: 'このコンピューターとローカルネットワーク上で Resolume を探します',
  foundAt: '{host} : {port} で Resolume が見つかりました — 入力済み',
  notFound:
    'Resolume が見つかりませんでした。OSC Output がオンになっていて、{ip} のポート {inPort} へ送信していますか？',
  seenResolume: 'Resolume は **{ip}** から OSC を送信していますが、そこへ送信する出力がありません — {name} は別の宛先に送信しています。',
  useIp: '{ip} を使用',
};
export default osc;
