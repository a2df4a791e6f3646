// Simplified Chinese: how a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume 报告：',
  onPress: '按下',
  onRelease: '松开',
  noEcho: 'Resolume 无回传',
  clipStopped: '松开打击垫时 Resolume 停止了片段',
  clipKept: '松开打击垫时片段继续播放',
  ruleStatePiano: 'Piano，因为松开打击垫时 Resolume 会停止片段',
  ruleStateTrigger: 'Trigger，因为松开打击垫时片段会继续播放',
  ruleParamPiano: 'Piano：松开打击垫时参数回到 {v}',
  ruleParamTrigger: 'Trigger：松开打击垫时参数保持其值',
  ruleTime: '根据打击垫按住的时长决定（Resolume 没有应答）',
  rulePad: '由 REC 栏的 PAD 选项设定',
  ruleCue: '沿用提示点的设定：{mode}',
  ruleFloat: 'Float：将控件的移动录制为关键帧',
  ruleFloatKnob: 'Float：录制旋钮的移动，并与 Resolume 报告的参数对应',
  missing: '此次录制没有来自 Resolume 的 OSC：片段只发送提示点所设定的内容。',
  send: '发送：',
  points: '（{n} 个点）',
};
export default recosc;
