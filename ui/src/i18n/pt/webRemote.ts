// The remote page on phones and tablets; it receives these texts with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Controle remoto Orvalis',
  nextCue: 'PRÓXIMO CUE',
  noUpcomingCue: 'sem próximo cue',
  remaining: 'RESTANTE',
  play: 'TOCAR',
  pause: 'PAUSAR',
  stop: 'PARAR',
  waiting: 'Aguardando o Orvalis…',
  hint: 'Os clipes de cue são só para visualização aqui · toque em uma pasta para selecioná-la · toque na linha do tempo dela para saltar · TOCAR reproduz a pasta selecionada',
  noFolders: 'Ainda não há pastas — adicione cues no Orvalis',
  toggleCues: 'Mostrar / ocultar cues',
  offset: 'DEFASAGEM',
  tapToSelect: 'TOQUE PARA SELECIONAR',
  playing: 'TOCANDO',
  selected: 'SELECIONADA',
  ltcHint: 'Seguindo o timecode LTC — tocar / pausar / parar vêm da fonte de timecode',
  ltcLost: 'LTC — sem sinal',
  viewList: 'LISTA',
  viewTimeline: 'LINHA DO TEMPO',
};
export default webRemote;
