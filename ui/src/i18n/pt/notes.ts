// The song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: 'Notas (diagrama)…',
  open: 'Notas',
  title: 'Notas — {name}',
  help: 'Os blocos são as partes da música; os itens, os detalhes de cada parte. Fixe um bloco ou item no cursor vermelho com ⏱ para mostrá-lo na linha do tempo naquele momento.',
  emptyHint: 'Ainda não há notas. Adicione um bloco para cada parte da música.',
  addBlock: 'Adicionar bloco',
  addItem: 'Adicionar item',
  blockPlaceholder: 'Parte da música…',
  itemPlaceholder: 'Detalhe…',
  pinHint: 'Fixar no cursor vermelho',
  timeHint: 'Clique para mover o cursor de reprodução para cá',
  clearTime: 'Remover o tempo',
  delete: 'Excluir',
  count: '{n, plural, one {# nota} other {# notas}}',
  close: 'Fechar',
  noClipUnderPlayhead: 'Esta música não está sob o cursor vermelho',
  ltcDrives: 'O LTC comanda o cursor de reprodução — desligue o LTC para movê-lo',
  notOnTimeline: 'Esta música não está na linha do tempo da pasta aberta',
};
export default notes;
