// Application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: 'A interface foi reiniciada',
  uiRestartedMessage:
    'A interface foi recarregada. Seu show, incluindo as alterações não salvas, foi restaurado.',
  uiRestartedMessageMissing:
    'A interface foi recarregada e seu show foi restaurado, mas {n, plural, one {# música está} other {# músicas estão}} sem dados de áudio. {n, plural, one {Adicione-a} other {Adicione-as}} de novo pela biblioteca de músicas.',
  oscInListening: 'Entrada OSC escutando na porta UDP {port}',
  oscInError: 'Entrada OSC: {error}',
  oscInFailedTitle: 'Não foi possível abrir a porta de entrada OSC',
  oscInFailedMessage:
    'A porta UDP {port} não pôde ser aberta para receber OSC:\n{error}\n\nOutro programa pode estar usando essa porta. Escolha outra porta em {menu}.',
  remoteCueFallback: 'cue',
  remoteClipFallback: 'clipe',
  resizeCueListMusic: 'Arraste para redimensionar a lista de cues e a biblioteca de músicas',
  resizeLeft: 'Arraste para redimensionar a coluna esquerda',
  resizeTimelineInspector: 'Arraste para redimensionar a linha do tempo e o inspetor',
  resizeRight: 'Arraste para redimensionar a coluna direita',
  resizeDock: 'Arraste para redimensionar o painel inferior',
  panelTitleBar: 'Barra de título',
  panelToolbar: 'Barra de ferramentas',
  panelCueList: 'Lista de cues',
  panelMusicLibrary: 'Biblioteca de músicas',
  panelCounters: 'Contadores',
  panelTimeline: 'Linha do tempo',
  panelCueInspector: 'Inspetor de cues',
  panelAddressOsc: 'Endereço OSC',
  panelWebRemote: 'Controle Web',
  panelMonitorDock: 'Painel de monitores',
  panelLtcSettings: 'Configurações de LTC',
  panelInterfaceColor: 'Cor da interface',
  panelMenu: 'Menu',
  panelDialogs: 'Caixas de diálogo',
  autosaveRestored: 'Última sessão restaurada: {name}',
  autosaveSetAsideTitle: 'Iniciado com um show vazio',
  autosaveSetAsideMessage:
    'As últimas inicializações não terminaram; por isso o show salvo automaticamente foi deixado de lado e o Orvalis iniciou com um show vazio.\n\nOs arquivos deixados de lado estão guardados em:\n{dir}',
  reopenFailedTitle: 'Não foi possível ler o arquivo do show',
  reopenFailedRestoredMessage:
    'O arquivo do último show, {path}, não pôde ser lido:\n{error}\n\nO show foi restaurado do salvamento automático e não está salvo: salve-o para mantê-lo.',
  reopenFailedMessage:
    'O arquivo do último show, {path}, não pôde ser lido:\n{error}\n\nO Orvalis iniciou com um show novo.',
};
export default app;
