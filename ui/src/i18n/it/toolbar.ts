// The toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: 'Disattiva l’LTC per usare il trasporto',
  previousCue: 'Cue precedente',
  ltcChasing: 'L’LTC sta guidando lo show — disattiva l’LTC per riprodurre a mano',
  playFromRedBar: 'Riproduci dalla barra rossa (Spazio)',
  pause: 'Pausa (Spazio)',
  stop: 'Ferma e torna all’inizio',
  nextCue: 'Cue successivo',
  autoTriggerTitle:
    'AUTO TRIGGER: un clic su una clip o una colonna in Resolume assegna il suo indirizzo al cue selezionato',
  autoTriggerOn: 'AUTO TRIGGER ACCESO',
  autoTriggerOff: 'AUTO TRIGGER SPENTO',
  ltcTitle: 'Leggi l’LTC dall’ingresso audio impostato in Impostazioni LTC / SMPTE e seguilo',
  ltcReceiverOn: '● LTC IN RICEZIONE',
  ltcOff: '○ LTC SPENTO',
  toolsTitle: 'Strumenti della timeline',
  pointerTool: 'Puntatore (V): seleziona e sposta le clip',
  scissorsTool: 'Forbici (C): fai clic su una clip per tagliarla',
  offset: 'OFFSET',
  offsetTitle: 'Offset del timecode del progetto (HH:MM:SS:FF)',
  projectFrameRate: 'Frequenza fotogrammi del progetto',
  laneWidth: 'ZOOM',
  laneWidthTitle: 'Zoom della timeline (Ctrl/Cmd+rotellina)',
  laneHeight: 'ALTEZZA',
  laneHeightTitle: 'Altezza delle tracce (Maiusc+rotellina sulla timeline)',
  togglePanels: 'Mostra o nascondi i pannelli',
  more: 'Altri strumenti',
  oscMonitor: 'Monitor OSC',
  ltcWaveform: 'Onda LTC',
  webRemote: 'Telecomando',
};
export default toolbar;
