// The Spanish texts of the crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: 'La interfaz ha sufrido un error — su proyecto sigue intacto',
  uiCrashedBody:
    'Pulse **Restaurar interfaz** para continuar donde estaba. Si el error se repite, use **Guardar como…** para conservar su proyecto en un archivo; después salga e inicie Orvalis de nuevo.',
  restore: 'Restaurar interfaz',
  saveAs: 'Guardar como…',
  quitApp: 'Salir de la aplicación',
  savedTo: 'Guardado: {path}',
  saveFailed: 'Error al guardar: {error}',
  panelError: '{panel}: se ha producido un error',
  thisPanel: 'Este panel',
  retry: 'Reintentar',
  quitTitle: 'Salir de Orvalis',
  quitDirtyMessage: 'La interfaz ha sufrido un error y el proyecto tiene cambios SIN GUARDAR.\n¿Salir sin guardar?',
  quitMessage: '¿Salir de la aplicación?',
  quit: 'Salir',
  cancel: 'Cancelar',
};
export default errors;
