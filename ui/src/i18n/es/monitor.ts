// The Spanish texts of the OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'Monitor OSC',
  resume: 'Reanudar',
  pause: 'Pausa',
  clear: 'Vaciar',
  noTraffic: 'Aún no hay tráfico OSC. Lance un cue o conecte Resolume.',
  ltcWaveform: 'Forma de onda LTC',
  ledLocked: 'ENGANCHADO',
  ledRun: 'EN MARCHA',
  ledIdle: 'EN REPOSO',
  fpsChannel: '{fps} fps · can. {channel}',
  reading: 'LECTURA',
};
export default monitor;
