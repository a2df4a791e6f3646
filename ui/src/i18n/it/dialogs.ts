// Shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: 'OK',
  yes: 'OK',
  cancel: 'Annulla',
  unsavedTitle: 'Progetto non salvato',
  unsavedMessage: '“{name}” ha modifiche non salvate.\n\n{consequence}',
  saveAndContinue: 'Salva e continua',
  dontSave: 'Non salvare',
};
export default dialogs;
