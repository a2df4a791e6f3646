// The delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: '遅延補正',
  help: '正の値にするとキューが早く実行されます。**LTC の遅れ**：タイムコードが、対応する音より遅れてこのコンピューターに届きます。**映像の遅延**：LED ウォールやプロジェクターが、受け取った映像を遅れて表示します。両方が合算されます。',
  ltcLate: 'LTC の遅れ',
  ltcLateHint:
    'LTC が対応する音楽よりどれだけ遅れて届くか。ショーの再生中に下で測定できます。',
  video: '映像の遅延（LED）',
  videoHint: '画面が映像を表示するまでの時間。その分だけキューが早く実行されます。',
  oneFrame: 'プロジェクトのフレームレートで 1 フレーム',
  none: '補正なし',
  totalEarly: 'キューを {ms} ms 早く実行（≈ {f} フレーム）',
  totalLate: 'キューを {ms} ms 遅く実行（≈ {f} フレーム）',
  measureTitle: '自動測定',
  sameInput: 'LTC と同じ入力',
  ch: 'チャンネル',
  measure: '測定',
  listening: '測定中… {s} 秒',
  needLtc: '先に LTC をオンにして、ショーを再生してください（タイムコードが進んでいる状態）',
  needSong: '赤い再生ヘッドの下のタイムラインに曲（WAV / AIFF）がありません',
  resultLate: 'LTC は音より {ms} ms 遅れて届きます',
  resultEarly: 'LTC は音より {ms} ms 早く届きます',
  confidence: '信頼度 {pct}%',
  unsure: '結果が不確かです。音楽の再生中にもう一度測定してください',
  apply: '適用',
  badge: 'キュー {ms} ms 早め',
  badgeLate: 'キュー {ms} ms 遅め',
  errFormat: 'この曲は WAV / AIFF ではありません — 測定するには WAV に変換してください',
  errNoSound: 'そのチャンネルに音がありません — ケーブル／チャンネルを確認し、音楽の再生中に測定してください',
  errNoDevice: 'オーディオ入力が見つかりません — インターフェースを接続して「更新」を押してください',
  errNoAudio: 'この入力からオーディオが届きません（使用中、未接続、またはマイクへのアクセス許可なし）',
};
export default ltcDelay;
