// How a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume の報告：',
  onPress: '押下時',
  onRelease: '解放時',
  noEcho: 'Resolume からのエコーなし',
  clipStopped: 'パッドを離すと Resolume がクリップを停止しました',
  clipKept: 'パッドを離してもクリップは再生を続けました',
  ruleStatePiano: 'Piano：パッドを離すと Resolume がクリップを停止するため',
  ruleStateTrigger: 'Trigger：パッドを離してもクリップが再生を続けるため',
  ruleParamPiano: 'Piano：パッドを離すとパラメーターが {v} に戻ります',
  ruleParamTrigger: 'Trigger：パッドを離してもパラメーターは値を保ちます',
  ruleTime: 'パッドを押していた長さで判断（Resolume からの応答なし）',
  rulePad: 'REC バーの PAD の選択で設定',
  ruleCue: 'キューの設定を使用：{mode}',
  ruleFloat: 'Float：コントロールの動きをキーフレームとして記録',
  ruleFloatKnob: 'Float：ノブの動きを記録し、Resolume が報告したパラメーターと対応付け',
  missing: 'この録音では Resolume から OSC が届いていません。クリップはキューの設定内容だけを送信します。',
  send: '送信内容：',
  points: '（{n} ポイント）',
};
export default recosc;
