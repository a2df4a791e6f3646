// The music library.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: 'Música',
  addMusic: 'Adicionar música',
  sortAz: 'A→Z',
  sortByNameHint: 'Ordenar as músicas por nome',
  selectedCount: '{n} sel.',
  copy: 'Copiar',
  cut: 'Recortar',
  paste: 'Colar',
  moveUp: 'Mover para cima',
  moveDown: 'Mover para baixo',
  delete: 'Excluir',
  cancel: 'Cancelar',
  clear: 'Limpar seleção',
  remove: 'Remover música',
  analyzing: 'Analisando áudio…',
  dropHint: 'Solte arquivos de áudio aqui (WAV, AIFF, MP3, …)',
  searchPlaceholder: 'Buscar músicas…',
  empty: 'Ainda não há músicas. Adicione músicas com **Adicionar música** ou solte arquivos de áudio aqui e depois arraste-os para a linha do tempo.',
  noMatch: 'Nenhuma música corresponde a “{query}”.',
  itemHint: 'Arraste para a linha do tempo para posicionar a música; clique duas vezes para renomear; clique com o botão direito para mais opções',
  swatchHint: 'Cor da música',
  sizeMb: '{size} MB',
  deleteConfirmTitle: 'Excluir música?',
  deleteConfirmMsgOne: 'Esta música é usada por {n, plural, one {# clipe na linha do tempo. Ele também será excluído.} other {# clipes na linha do tempo. Eles também serão excluídos.}}',
  deleteConfirmMsgMany:
    'Estas {count} músicas são usadas por {n, plural, one {# clipe na linha do tempo. Ele também será excluído.} other {# clipes na linha do tempo. Eles também serão excluídos.}}',
  notAudioTitle: 'Não é um arquivo de áudio',
  notAudioMsg: 'Nenhum destes arquivos é um arquivo de áudio que o Orvalis possa tocar (WAV, AIFF, MP3, AAC, M4A, FLAC, OGG).',
  addFailedTitle: 'Não foi possível adicionar a música',
  addFailedMsg: '“{name}”\n\n{error}',
};
export default music;
