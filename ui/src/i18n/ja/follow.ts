// SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'SMPTE 入力',
  hint: 'Resolume のクリップがタイムラインに追従します。位置はショーの時間から設定されるため、ここでジャンプや一時停止をすると映像も動きます',
  help: '**SMPTE 入力**がオンのとき、Orvalis は Resolume のクリップを赤いバーの位置に保ちます。ショーがジャンプ、一時停止、再開すると、クリップも追従します。**映像の長さ**を設定する（または **Resolume から取得**を押す）と、クリップより短い映像はそのプレイモードに従って扱われます。',
  needClip: 'Resolume のクリップまたはカラムをコネクトするキューアドレスが必要です',
  videoLen: '映像の長さ',
  fetch: 'Resolume から取得',
  gotLen: 'Resolume：{s} 秒',
  noAnswer: 'Resolume から応答がありません — OSC Output はオンになっていますか？',
  noTarget: 'このキューには問い合わせ先の OSC 出力がありません',
  logPaused: '{name}：クリップを赤いバーの位置で一時停止',
  logResumed: '{name}：クリップを赤いバーの位置から再開',
  colClips: 'カラム {n} のクリップ',
  colNone: 'このカラムにはまだクリップが見つかりません — 「Resolume から取得」を押してください',
  colExact: 'キューと同じ長さ',
  colLoop: 'キューより短い：ループ',
  colClipsGroup: 'グループ {g}、カラム {n} のクリップ',
  groupNote: 'プレイモードなしと表示されたレイヤーは、グループ {g} ではなくコンポジション全体に属し、カラムにそのまま従います。',
  colRandom: 'ランダム位置：追従できません',
  colOnce: 'キューより短い：一度再生して停止',
  colHold: 'キューより短い：最後のフレームで静止',
};
export default follow;
