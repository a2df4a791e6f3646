// The Korean texts of how a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume 보고:',
  onPress: '누름',
  onRelease: '놓음',
  noEcho: 'Resolume 에코 없음',
  clipStopped: '패드를 놓자 Resolume이 클립을 정지했습니다',
  clipKept: '패드를 놓은 뒤에도 클립이 계속 재생되었습니다',
  ruleStatePiano: 'Piano (패드를 놓으면 Resolume이 클립을 정지하므로)',
  ruleStateTrigger: 'Trigger (패드를 놓아도 클립이 계속 재생되므로)',
  ruleParamPiano: 'Piano: 패드를 놓으면 파라미터가 {v} 값으로 돌아갑니다',
  ruleParamTrigger: 'Trigger: 패드를 놓아도 파라미터가 값을 유지합니다',
  ruleTime: '패드를 누르고 있던 시간으로 결정 (Resolume 응답 없음)',
  rulePad: 'REC 바의 PAD 선택으로 설정',
  ruleCue: '큐에서 가져옴: {mode}',
  ruleFloat: 'Float: 컨트롤의 움직임을 키프레임으로 녹음합니다',
  ruleFloatKnob: 'Float: 노브 움직임을 녹음하고 Resolume이 보고한 파라미터와 맞춥니다',
  missing: '이 녹음에 대한 Resolume의 OSC가 없습니다: 클립은 큐에 설정된 내용만 보냅니다.',
  send: '보냄:',
  points: '(포인트 {n}개)',
};
export default recosc;
