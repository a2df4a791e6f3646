// The cue list panel.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: 'Lista de cues',
  addCue: 'Cue',
  addCueTitle: 'Adicionar um cue à pasta ativa',
  addFolder: 'Pasta',
  addFolderTitle: 'Adicionar uma pasta (música)',
  selCount: '{n} sel.',
  copy: 'Copiar',
  cut: 'Recortar',
  paste: 'Colar',
  pasteHere: 'Colar os cues copiados na pasta ativa',
  moveUp: 'Mover para cima',
  moveDown: 'Mover para baixo',
  delete: 'Excluir',
  searchPlaceholder: 'Buscar nome ou número…',
  clearSearch: 'Limpar busca',
  noMatch: 'Nenhum cue corresponde a “{query}”.',
  emptyHint: 'Ainda não há cues nesta pasta. Pressione **+ Cue** para adicionar um ou arme o **REC** e toque no seu controlador.',
  cueCardTitle: 'Clique para selecionar; Shift ou Ctrl/Cmd+clique para selecionar vários; clique com o botão direito para mais opções',
  dragToReorder: 'Arraste para reordenar',
  deleteCue: 'Excluir cue',
  duplicateFolder: 'Duplicar pasta',
  duplicateFolderTitle: 'Duplicar esta pasta com seus cues e clipes',
  deleteFolder: 'Excluir pasta',
  folderRowTitle: 'Clique para abrir esta pasta, clique duas vezes para renomeá-la',
  expand: 'Expandir',
  collapse: 'Recolher',
  folderColor: 'Cor da pasta',
  offset: 'DEFASAGEM',
  offsetTitle:
    'Timecode em que esta pasta começa (HH:MM:SS:FF). Quando o LTC chega a esse timecode, toca o início da pasta.',
};
export default cueList;
