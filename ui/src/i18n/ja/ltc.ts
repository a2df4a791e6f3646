// The LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — レシーバー（スレーブ）',
  cancel: 'キャンセル',
  save: '保存',
  intro:
    'Orvalis はオーディオ入力から LTC（SMPTE タイムコード）を読み取り、それに合わせてショーのキューを実行します。タイムコードは受信するだけで、生成はしません。',
  audioOutput: 'オーディオ出力（音楽）',
  audioOutputHint: 'ミュージックライブラリの曲はこの出力で再生されます。',
  audioInput: 'オーディオ入力（LTC）',
  refresh: '更新',
  rescanTitle: 'オーディオデバイスを再スキャン',
  channelsShort: '{n}ch',
  systemDefault: '（システムのデフォルト）',
  notConnected: '（未接続）',
  channelsDetected: '{n} チャンネルを検出',
  receiving: '受信方式：{source}',
  sourceNative: 'ネイティブ',
  channelOf: 'チャンネル {channel}／{channels}',
  sourceFps: 'ソース {fps} fps',
  error: 'エラー：{error}',
  logError: 'LTC：{error}',
  channel: 'チャンネル',
  inputChannel: '入力チャンネル {n}',
  stereoPair: 'ステレオ（{a}+{b}）',
  frames: 'フレーム',
  multitrack: 'LTC を読み取る（マルチトラック入力）',
  oscInputs: 'OSC 入力',
  addInput: '入力を追加',
  oscInputsHint:
    'ほかの機器は、{ip} の各入力のポートへ OSC を送信します。Resolume も同じポートにフィードバックを返します。',
  listenAddressTitle: '待ち受けるアドレス。0.0.0.0 はこのコンピューターのすべてのネットワークで待ち受けます',
  oscOutputs: 'OSC 出力',
  addOutput: '出力を追加',
  oscOutputsHint: 'キューの送信先となる Resolume インスタンスやその他の受信機器。',
  thisIp: 'このコンピューターの IP：',
  inputAway: '「{requested}」がありません：戻るまで「{device}」を読み取ります',
  inputAwayNothing: '「{requested}」がありません：戻るまで何も読み取りません',
  inputAwayOwnOutput:
    '「{requested}」がありません：戻るまで何も読み取りません。ほかの入力は曲自身の出力だけです',
};
export default ltc;
