// The Spanish texts of the song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: 'Notas (diagrama)…',
  open: 'Notas',
  title: 'Notas — {name}',
  help: 'Los bloques son las partes de la canción; los elementos, los detalles bajo ellos. Fije un bloque o elemento al cabezal rojo con ⏱ para mostrarlo en la línea de tiempo en ese momento.',
  emptyHint: 'Aún no hay notas. Añada un bloque para cada parte de la canción.',
  addBlock: 'Añadir bloque',
  addItem: 'Añadir elemento',
  blockPlaceholder: 'Parte de la canción…',
  itemPlaceholder: 'Detalle…',
  pinHint: 'Fijar al cabezal rojo',
  timeHint: 'Haga clic para mover aquí el cabezal',
  clearTime: 'Quitar la marca de tiempo',
  delete: 'Eliminar',
  count: '{n, plural, one {# nota} other {# notas}}',
  close: 'Cerrar',
  noClipUnderPlayhead: 'Esta canción no está bajo el cabezal rojo',
  ltcDrives: 'El LTC controla el cabezal — desactive el LTC para moverlo',
  notOnTimeline: 'Esta canción no está en la línea de tiempo de la carpeta abierta',
};
export default notes;
