// SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'SMPTE Input',
  hint: 'La clip di Resolume segue la timeline: la sua posizione viene impostata dal tempo dello show, quindi un salto o una pausa qui sposta anche il video',
  help:
    'Con **SMPTE Input** attivo, Orvalis tiene la clip di Resolume alla posizione della barra rossa: quando lo show salta, va in pausa o riprende, la clip segue. Imposta la **durata del video** (o premi **Leggi da Resolume**) in modo che un video più corto della clip venga gestito dalla sua modalità di riproduzione.',
  needClip: 'Serve un indirizzo del cue che lanci una clip o una colonna di Resolume',
  videoLen: 'Durata del video',
  fetch: 'Leggi da Resolume',
  gotLen: 'Resolume: {s} s',
  noAnswer: 'Resolume non ha risposto — il suo OSC Output è attivo?',
  noTarget: 'Questo cue non ha un’uscita OSC a cui chiedere',
  logPaused: '{name}: clip in pausa alla barra rossa',
  logResumed: '{name}: la clip riprende dalla barra rossa',
  colClips: 'Clip della colonna {n}',
  colNone: 'Ancora nessuna clip trovata in questa colonna — premi Leggi da Resolume',
  colExact: 'lunga quanto il cue',
  colLoop: 'più corta del cue: va in loop',
  colClipsGroup: 'Clip del gruppo {g}, colonna {n}',
  groupNote:
    'I livelli indicati senza modalità di riproduzione appartengono all’intera composizione, non al gruppo {g}; seguono la colonna così come sono.',
  colRandom: 'posizione casuale: non può seguire',
  colOnce: 'più corta del cue: si riproduce una volta, poi si ferma',
  colHold: 'più corta del cue: resta sull’ultimo fotogramma',
};
export default follow;
