// The notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: 'Notas das músicas na linha do tempo; clique duas vezes abaixo de uma música para adicionar uma',
  hide: 'Ocultar as notas',
  show: 'Mostrar as notas',
  edit: 'Abrir o diagrama de notas…',
  jump: 'Levar o cursor de reprodução para cá',
  empty: 'Sem notas',
  noSongHere: 'Nenhum clipe de música neste ponto — as notas ficam abaixo de uma música.',
  addHere: 'Adicionar uma nota aqui ({tc})',
  editText: 'Editar texto',
  addItem: 'Adicionar um item abaixo',
  toPlayhead: 'Mover para o cursor vermelho',
  deleteBlock: 'Excluir esta nota',
  deleteItem: 'Excluir este item',
  blockHint: 'Arraste para movê-la no tempo; clique duas vezes para editar; clique com o botão direito para mais opções',
};
export default noteslane;
