// The Spanish texts of the music library.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: 'Música',
  addMusic: 'Añadir música',
  sortAz: 'A→Z',
  sortByNameHint: 'Ordenar las canciones por nombre',
  selectedCount: '{n} sel.',
  copy: 'Copiar',
  cut: 'Cortar',
  paste: 'Pegar',
  moveUp: 'Subir',
  moveDown: 'Bajar',
  delete: 'Eliminar',
  cancel: 'Cancelar',
  clear: 'Anular la selección',
  remove: 'Quitar canción',
  analyzing: 'Analizando el audio…',
  dropHint: 'Suelte aquí archivos de audio (WAV, AIFF, MP3, …)',
  searchPlaceholder: 'Buscar canciones…',
  empty: 'Aún no hay música. Añada canciones con **Añadir música** o suelte aquí archivos de audio y, después, arrástrelos a la línea de tiempo.',
  noMatch: 'Ninguna canción coincide con «{query}».',
  itemHint: 'Arrastre a la línea de tiempo para colocar la canción; doble clic para cambiar el nombre; clic derecho para más opciones',
  swatchHint: 'Color de la canción',
  sizeMb: '{size} MB',
  deleteConfirmTitle: '¿Eliminar la música?',
  deleteConfirmMsgOne: 'Esta canción la {n, plural, one {usa # clip de la línea de tiempo. También se eliminará.} other {usan # clips de la línea de tiempo. También se eliminarán.}}',
  deleteConfirmMsgMany:
    'Estas {count} canciones las {n, plural, one {usa # clip de la línea de tiempo. También se eliminará.} other {usan # clips de la línea de tiempo. También se eliminarán.}}',
  notAudioTitle: 'No es un archivo de audio',
  notAudioMsg: 'Ninguno de estos archivos es un archivo de audio que Orvalis pueda reproducir (WAV, AIFF, MP3, AAC, M4A, FLAC, OGG).',
  addFailedTitle: 'No se pudo añadir la música',
  addFailedMsg: '«{name}»\n\n{error}',
};
export default music;
