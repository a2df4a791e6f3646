// The Spanish texts of the notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: 'Notas de las canciones de la línea de tiempo; doble clic bajo una canción para añadir una',
  hide: 'Ocultar las notas',
  show: 'Mostrar las notas',
  edit: 'Abrir el diagrama de notas…',
  jump: 'Llevar el cabezal aquí',
  empty: 'Sin notas',
  noSongHere: 'No hay ningún clip de música en este punto — las notas van bajo una canción.',
  addHere: 'Añadir una nota aquí ({tc})',
  editText: 'Editar texto',
  addItem: 'Añadir un elemento debajo',
  toPlayhead: 'Mover al cabezal rojo',
  deleteBlock: 'Eliminar esta nota',
  deleteItem: 'Eliminar este elemento',
  blockHint: 'Arrastre para moverla en el tiempo; doble clic para editar; clic derecho para más opciones',
};
export default noteslane;
