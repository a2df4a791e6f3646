// The Korean texts of the LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — 수신기 (슬레이브)',
  cancel: '취소',
  save: '저장',
  intro:
    'Orvalis는 오디오 입력에서 LTC(SMPTE 타임코드)를 읽어 그에 맞춰 쇼의 큐를 실행합니다. 타임코드를 받기만 하며, 생성하지는 않습니다.',
  audioOutput: '오디오 출력 (음악)',
  audioOutputHint: '음악 라이브러리의 곡이 이 출력으로 재생됩니다.',
  audioInput: '오디오 입력 (LTC)',
  refresh: '새로 고침',
  rescanTitle: '오디오 장치를 다시 검색합니다',
  channelsShort: '{n}채널',
  systemDefault: '(시스템 기본값)',
  notConnected: '(연결 안 됨)',
  channelsDetected: '채널 {n}개 감지됨',
  receiving: '수신 방식: {source}',
  sourceNative: '네이티브',
  channelOf: '채널 {channel} (총 {channels}채널)',
  sourceFps: '소스 {fps} fps',
  error: '오류: {error}',
  logError: 'LTC 오류: {error}',
  channel: '채널',
  inputChannel: '입력 채널 {n}',
  stereoPair: '스테레오 ({a}+{b})',
  frames: '프레임',
  multitrack: 'LTC 읽기 (멀티트랙 입력)',
  oscInputs: 'OSC 입력',
  addInput: '입력 추가',
  oscInputsHint:
    '다른 장치는 {ip}의 입력 포트로 OSC를 보냅니다. Resolume도 같은 포트로 피드백을 보냅니다.',
  listenAddressTitle: '수신 대기할 주소입니다. 0.0.0.0은 이 컴퓨터의 모든 네트워크에서 수신합니다',
  oscOutputs: 'OSC 출력',
  addOutput: '출력 추가',
  oscOutputsHint: '큐를 보낼 Resolume 인스턴스와 기타 수신 장치입니다.',
  thisIp: '이 컴퓨터의 IP:',
  inputAway: '“{requested}”이(가) 없습니다: 돌아올 때까지 “{device}”을(를) 읽습니다',
  inputAwayNothing: '“{requested}”이(가) 없습니다: 돌아올 때까지 아무것도 읽지 않습니다',
  inputAwayOwnOutput:
    '“{requested}”이(가) 없습니다: 돌아올 때까지 아무것도 읽지 않습니다. 다른 입력은 곡 자체의 출력뿐입니다',
};
export default ltc;
