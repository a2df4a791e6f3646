// The OSC monitor and the LTC waveform panel, in German.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'OSC-Monitor',
  resume: 'Fortsetzen',
  pause: 'Anhalten',
  clear: 'Leeren',
  noTraffic: 'Noch kein OSC-Verkehr. Lösen Sie einen Cue aus oder verbinden Sie Resolume.',
  ltcWaveform: 'LTC-Wellenform',
  ledLocked: 'SYNCHRON',
  ledRun: 'LÄUFT',
  ledIdle: 'INAKTIV',
  fpsChannel: '{fps} fps · Kanal {channel}',
  reading: 'LIEST',
};
export default monitor;
