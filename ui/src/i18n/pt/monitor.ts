// The OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'Monitor OSC',
  resume: 'Retomar',
  pause: 'Pausar',
  clear: 'Limpar',
  noTraffic: 'Ainda sem tráfego OSC. Dispare um cue ou conecte o Resolume.',
  ltcWaveform: 'Forma de onda LTC',
  ledLocked: 'TRAVADO',
  ledRun: 'RODANDO',
  ledIdle: 'PARADO',
  fpsChannel: '{fps} fps · can. {channel}',
  reading: 'LENDO',
};
export default monitor;
