// The mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: 'MINI',
  hint: 'Minicontrole: uma janela pequena, sempre visível, com os contadores, o transporte e a linha do tempo',
  menu: 'Minicontrole (sempre visível)',
  ltcHint: 'Clique para ligar ou desligar a leitura de LTC',
  play: 'Reproduzir',
  pause: 'Pausar',
  stop: 'Parar',
  pin: 'Manter acima das outras janelas',
  waiting: 'Aguardando o show do Orvalis…',
  connecting: 'Conectando ao Orvalis…',
  next: 'PRÓXIMO',
  remaining: 'RESTANTE',
  noNext: 'sem próximo cue',
  zoomIn: 'Aumentar zoom',
  zoomOut: 'Diminuir zoom',
  fit: 'tudo',
  paste: 'Colar',
};
export default mini;
