// The OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'OSC モニター',
  resume: '再開',
  pause: '一時停止',
  clear: 'クリア',
  noTraffic: 'OSC の通信はまだありません。キューを実行するか、Resolume を接続してください。',
  ltcWaveform: 'LTC 波形',
  ledLocked: 'ロック',
  ledRun: '再生中',
  ledIdle: 'アイドル',
  fpsChannel: '{fps} fps · チャンネル {channel}',
  reading: '読取',
};
export default monitor;
