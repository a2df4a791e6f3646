// The Spanish shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: 'Aceptar',
  yes: 'Aceptar',
  cancel: 'Cancelar',
  unsavedTitle: 'Proyecto sin guardar',
  unsavedMessage: '«{name}» tiene cambios sin guardar.\n\n{consequence}',
  saveAndContinue: 'Guardar y continuar',
  dontSave: 'No guardar',
};
export default dialogs;
