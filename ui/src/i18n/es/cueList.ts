// The Spanish texts of the cue list panel.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: 'Lista de cues',
  addCue: 'Cue',
  addCueTitle: 'Añadir un cue a la carpeta activa',
  addFolder: 'Carpeta',
  addFolderTitle: 'Añadir una carpeta (canción)',
  selCount: '{n} sel.',
  copy: 'Copiar',
  cut: 'Cortar',
  paste: 'Pegar',
  pasteHere: 'Pegar los cues copiados en la carpeta activa',
  moveUp: 'Subir',
  moveDown: 'Bajar',
  delete: 'Eliminar',
  searchPlaceholder: 'Buscar por nombre o número…',
  clearSearch: 'Borrar la búsqueda',
  noMatch: 'Ningún cue coincide con «{query}».',
  emptyHint: 'Aún no hay cues en esta carpeta. Pulse **+ Cue** para añadir uno, o arme **REC** y toque su controlador.',
  cueCardTitle: 'Clic para seleccionar, Mayús o Ctrl/Cmd+clic para seleccionar varios, clic derecho para más opciones',
  dragToReorder: 'Arrastre para reordenar',
  deleteCue: 'Eliminar cue',
  duplicateFolder: 'Duplicar carpeta',
  duplicateFolderTitle: 'Duplicar esta carpeta con sus cues y clips',
  deleteFolder: 'Eliminar carpeta',
  folderRowTitle: 'Clic para abrir esta carpeta, doble clic para cambiarle el nombre',
  expand: 'Expandir',
  collapse: 'Contraer',
  folderColor: 'Color de la carpeta',
  offset: 'DESFASE',
  offsetTitle:
    'Código de tiempo en el que empieza esta carpeta (HH:MM:SS:FF). El LTC en este instante reproduce el inicio de la carpeta.',
};
export default cueList;
