// The Traditional Chinese texts of the OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'OSC 監看器',
  resume: '繼續',
  pause: '暫停',
  clear: '清除',
  noTraffic: '尚無 OSC 流量。請觸發一個 Cue 或連線 Resolume。',
  ltcWaveform: 'LTC 波形',
  ledLocked: '已鎖定',
  ledRun: '執行中',
  ledIdle: '閒置',
  fpsChannel: '{fps} fps · 聲道 {channel}',
  reading: '讀取',
};
export default monitor;
