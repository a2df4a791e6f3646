// The Korean texts of the delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: '지연 보정',
  help: '양수 값은 큐를 더 일찍 실행합니다. **LTC 지연 도착**: 타임코드가 해당 소리보다 늦게 이 컴퓨터에 도착합니다. **영상 지연**: LED 월이나 프로젝터가 영상을 받은 뒤 늦게 표시합니다. 두 값은 합산됩니다.',
  ltcLate: 'LTC 지연 도착',
  ltcLateHint:
    'LTC가 해당 음악보다 얼마나 늦게 도착하는지입니다. 쇼를 재생하는 동안 아래에서 측정하세요.',
  video: '영상 지연 (LED)',
  videoHint: '화면이 영상을 표시하는 데 걸리는 시간입니다. 큐가 이만큼 일찍 실행됩니다.',
  oneFrame: '프로젝트 프레임 레이트 기준 1프레임',
  none: '보정 없음',
  totalEarly: '큐가 {ms} ms 일찍 실행됨 (≈ {f}프레임)',
  totalLate: '큐가 {ms} ms 늦게 실행됨 (≈ {f}프레임)',
  measureTitle: '자동 측정',
  sameInput: 'LTC와 같은 입력',
  ch: '채널',
  measure: '측정',
  listening: '수신 중… {s}초',
  needLtc: '먼저 LTC를 켜고 쇼를 재생하세요 (타임코드 진행 중)',
  needSong: '빨간 재생 헤드 아래 타임라인에 곡(WAV / AIFF)이 없습니다',
  resultLate: 'LTC가 소리보다 {ms} ms 늦게 도착합니다',
  resultEarly: 'LTC가 소리보다 {ms} ms 먼저 도착합니다',
  confidence: '신뢰도 {pct}%',
  unsure: '불확실함, 음악이 재생되는 동안 다시 측정하세요',
  apply: '적용',
  badge: '큐 {ms} ms 앞당김',
  badgeLate: '큐 {ms} ms 늦춤',
  errFormat: '이 곡은 WAV / AIFF가 아닙니다 — 측정하려면 WAV로 변환하세요',
  errNoSound: '해당 채널에 소리가 없습니다 — 케이블 / 채널을 확인하고 음악이 재생되는 동안 측정하세요',
  errNoDevice: '오디오 입력을 찾을 수 없습니다 — 인터페이스를 연결하고 새로 고침을 누르세요',
  errNoAudio: '이 입력에서 오디오가 들어오지 않습니다 (사용 중, 연결 해제 또는 마이크 권한 없음)',
};
export default ltcDelay;
