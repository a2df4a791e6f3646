// The OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'Monitor OSC',
  resume: 'Riprendi',
  pause: 'Pausa',
  clear: 'Svuota',
  noTraffic: 'Ancora nessun traffico OSC. Lancia un cue o connetti Resolume.',
  ltcWaveform: 'Forma d’onda LTC',
  ledLocked: 'AGGANCIATO',
  ledRun: 'IN CORSO',
  ledIdle: 'INATTIVO',
  fpsChannel: '{fps} fps · can. {channel}',
  reading: 'IN LETTURA',
};
export default monitor;
