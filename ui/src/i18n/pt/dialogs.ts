// Shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: 'OK',
  yes: 'OK',
  cancel: 'Cancelar',
  unsavedTitle: 'Projeto não salvo',
  unsavedMessage: '“{name}” tem alterações não salvas.\n\n{consequence}',
  saveAndContinue: 'Salvar e continuar',
  dontSave: 'Não salvar',
};
export default dialogs;
