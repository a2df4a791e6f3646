// The toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: 'Desligue o LTC para usar o transporte',
  previousCue: 'Cue anterior',
  ltcChasing: 'O LTC está comandando o show — desligue o LTC para tocar manualmente',
  playFromRedBar: 'Reproduzir a partir da barra vermelha (Espaço)',
  pause: 'Pausar (Espaço)',
  stop: 'Parar e voltar ao início',
  nextCue: 'Próximo cue',
  autoTriggerTitle:
    'AUTODISPARO: clicar em um clipe ou coluna no Resolume passa o endereço dele para o cue selecionado',
  autoTriggerOn: 'AUTODISPARO LIGADO',
  autoTriggerOff: 'AUTODISPARO DESLIGADO',
  ltcTitle: 'Ler o LTC da entrada de áudio definida em Configurações de LTC / SMPTE e segui-lo',
  ltcReceiverOn: '● RECEBENDO LTC',
  ltcOff: '○ LTC DESLIGADO',
  toolsTitle: 'Ferramentas da linha do tempo',
  pointerTool: 'Seleção (V): selecionar e mover clipes',
  scissorsTool: 'Tesoura (C): clique em um clipe para cortá-lo',
  offset: 'DEFASAGEM',
  offsetTitle: 'Defasagem de timecode do projeto (HH:MM:SS:FF)',
  projectFrameRate: 'Taxa de quadros do projeto',
  laneWidth: 'LARGURA',
  laneWidthTitle: 'Zoom da linha do tempo (Ctrl/Cmd+roda)',
  laneHeight: 'ALTURA',
  laneHeightTitle: 'Altura das faixas (Shift+roda na linha do tempo)',
  togglePanels: 'Mostrar ou ocultar painéis',
  more: 'Mais ferramentas',
  oscMonitor: 'Monitor OSC',
  ltcWaveform: 'Forma de onda LTC',
  webRemote: 'Controle Web',
};
export default toolbar;
