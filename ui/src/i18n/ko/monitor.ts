// The Korean texts of the OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'OSC 모니터',
  resume: '재개',
  pause: '일시 정지',
  clear: '지우기',
  noTraffic: '아직 OSC 트래픽이 없습니다. 큐를 실행하거나 Resolume을 연결하세요.',
  ltcWaveform: 'LTC 파형',
  ledLocked: '동기화됨',
  ledRun: '진행',
  ledIdle: '유휴',
  fpsChannel: '{fps} fps · 채널 {channel}',
  reading: '읽는 중',
};
export default monitor;
