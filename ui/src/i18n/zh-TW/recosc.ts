// The Traditional Chinese texts telling how a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume 回報：',
  onPress: '按下',
  onRelease: '放開',
  noEcho: 'Resolume 沒有回傳',
  clipStopped: '放開打擊墊時，Resolume 停止了片段',
  clipKept: '放開打擊墊後，片段繼續播放',
  ruleStatePiano: 'Piano，因為放開打擊墊時 Resolume 會停止片段',
  ruleStateTrigger: 'Trigger，因為放開打擊墊後片段會繼續播放',
  ruleParamPiano: 'Piano：放開打擊墊時，參數會回到 {v}',
  ruleParamTrigger: 'Trigger：放開打擊墊後，參數維持原值',
  ruleTime: '依打擊墊按住的時間長短決定（Resolume 沒有回應）',
  rulePad: '依 REC 列的 PAD 選項設定',
  ruleCue: '取自 Cue：{mode}',
  ruleFloat: 'Float：控制項的移動會錄成關鍵影格',
  ruleFloatKnob: 'Float：旋鈕的移動會被錄下，並與 Resolume 回報的參數對應',
  missing: '這次錄製沒有收到 Resolume 的 OSC：片段只會傳送 Cue 所設定的內容。',
  send: '傳送：',
  points: '（{n} 個點）',
};
export default recosc;
