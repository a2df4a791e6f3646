// The OSC monitor and the LTC waveform panel.
import type { FullTable } from '../types';

const monitor: FullTable<'monitor'> = {
  oscMonitor: 'Moniteur OSC',
  resume: 'Reprendre',
  pause: 'Figer',
  clear: 'Effacer',
  noTraffic: 'Aucun trafic OSC pour l’instant. Déclenchez une cue ou connectez Resolume.',
  ltcWaveform: 'Forme d’onde LTC',
  ledLocked: 'SYNCHRO',
  ledRun: 'DÉFILE',
  ledIdle: 'REPOS',
  fpsChannel: '{fps} fps · canal {channel}',
  reading: 'LECTURE',
};
export default monitor;
