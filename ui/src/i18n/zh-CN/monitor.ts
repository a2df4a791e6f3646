// Simplified Chinese: the OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'OSC 监视器',
  resume: '继续',
  pause: '暂停',
  clear: '清空',
  noTraffic: '尚无 OSC 流量。请触发一个提示点或连接 Resolume。',
  ltcWaveform: 'LTC 波形',
  ledLocked: '锁定',
  ledRun: '运行',
  ledIdle: '空闲',
  fpsChannel: '{fps} fps · 声道 {channel}',
  reading: '读取',
};
export default monitor;
