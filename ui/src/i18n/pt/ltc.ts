// The LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — Receptor (escravo)',
  cancel: 'Cancelar',
  save: 'Salvar',
  intro:
    'O Orvalis lê LTC (timecode SMPTE) de uma entrada de áudio e dispara os cues do show a partir dele. Ele só recebe timecode; nunca o gera.',
  audioOutput: 'Saída de áudio (música)',
  audioOutputHint: 'As músicas da biblioteca tocam nesta saída.',
  audioInput: 'Entrada de áudio (LTC)',
  refresh: 'Atualizar',
  rescanTitle: 'Procurar os dispositivos de áudio de novo',
  channelsShort: '{n} can.',
  systemDefault: '(padrão do sistema)',
  notConnected: '(não conectado)',
  channelsDetected: '{n, plural, one {# canal detectado} other {# canais detectados}}',
  receiving: 'recebendo via {source}',
  sourceNative: 'nativo',
  channelOf: 'canal {channel} de {channels}',
  sourceFps: 'fonte {fps} fps',
  error: 'Erro: {error}',
  logError: 'LTC: {error}',
  channel: 'Canal',
  inputChannel: 'Canal de entrada {n}',
  stereoPair: 'Estéreo ({a}+{b})',
  frames: 'Quadros',
  multitrack: 'Ler LTC (entrada multipista)',
  oscInputs: 'ENTRADAS OSC',
  addInput: 'Adicionar entrada',
  oscInputsHint:
    'Outros dispositivos enviam OSC para {ip} na porta de uma entrada; o Resolume envia o retorno dele para a mesma porta.',
  listenAddressTitle: 'Endereço em que escutar; 0.0.0.0 escuta em todas as redes deste computador',
  oscOutputs: 'SAÍDAS OSC',
  addOutput: 'Adicionar saída',
  oscOutputsHint: 'As instâncias do Resolume e outros receptores para os quais os cues são enviados.',
  thisIp: 'IP deste computador:',
  inputAway: '“{requested}” não está presente: lendo “{device}” até que retorne',
  inputAwayNothing: '“{requested}” não está presente: nada é lido até que retorne',
  inputAwayOwnOutput:
    '“{requested}” não está presente: nada é lido até que retorne, pois a única outra entrada leva a própria saída das músicas',
};
export default ltc;
