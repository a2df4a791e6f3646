// The Vietnamese texts on how a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume báo về:',
  onPress: 'nhấn',
  onRelease: 'nhả',
  noEcho: 'không có phản hồi từ Resolume',
  clipStopped: 'Resolume dừng clip khi nhả pad',
  clipKept: 'Clip vẫn phát tiếp khi nhả pad',
  ruleStatePiano: 'Piano, vì Resolume dừng clip khi nhả pad',
  ruleStateTrigger: 'Trigger, vì clip vẫn phát tiếp khi nhả pad',
  ruleParamPiano: 'Piano: tham số trở về {v} khi nhả pad',
  ruleParamTrigger: 'Trigger: tham số giữ nguyên giá trị khi nhả pad',
  ruleTime: 'Xác định theo thời gian giữ pad (Resolume không trả lời)',
  rulePad: 'Đặt theo lựa chọn PAD của thanh REC',
  ruleCue: 'Lấy từ cue: {mode}',
  ruleFloat: 'Float: các chuyển động của điều khiển được ghi thành keyframe',
  ruleFloatKnob: 'Float: các chuyển động của núm xoay được ghi lại và khớp với tham số mà Resolume báo về',
  missing: 'Không có OSC từ Resolume cho lần ghi này: clip chỉ gửi những gì cue thiết lập.',
  send: 'Gửi:',
  points: '({n} điểm)',
};
export default recosc;
