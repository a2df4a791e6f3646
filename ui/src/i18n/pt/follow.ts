// SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'Entrada SMPTE',
  hint: 'O clipe do Resolume segue a linha do tempo: a posição dele é definida pelo tempo do show, então um salto ou uma pausa aqui também move o vídeo',
  help: 'Com a **Entrada SMPTE** ligada, o Orvalis mantém o clipe do Resolume na posição da barra vermelha: quando o show salta, pausa ou retoma, o clipe acompanha. Defina a **duração do vídeo** (ou pressione **Obter do Resolume**) para que um vídeo mais curto que o clipe seja tratado pelo modo de reprodução dele.',
  needClip: 'Requer um endereço de cue que conecte um clipe ou uma coluna do Resolume',
  videoLen: 'Duração do vídeo',
  fetch: 'Obter do Resolume',
  gotLen: 'Resolume: {s} s',
  noAnswer: 'O Resolume não respondeu — o OSC Output dele está ligado?',
  noTarget: 'Este cue não tem saída OSC para consultar',
  logPaused: '{name}: clipe pausado na barra vermelha',
  logResumed: '{name}: clipe continua a partir da barra vermelha',
  colClips: 'Clipes da coluna {n}',
  colNone: 'Nenhum clipe encontrado nesta coluna ainda — pressione Obter do Resolume',
  colExact: 'mesma duração do cue',
  colLoop: 'mais curto que o cue: em loop',
  colClipsGroup: 'Clipes do grupo {g}, coluna {n}',
  groupNote: 'Camadas marcadas sem modo de reprodução pertencem à composição inteira, não ao grupo {g}; elas seguem a coluna tal como ela está.',
  colRandom: 'posição aleatória: não é possível acompanhar',
  colOnce: 'mais curto que o cue: toca uma vez e para',
  colHold: 'mais curto que o cue: congela no último quadro',
};
export default follow;
