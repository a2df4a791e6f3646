// Shared dialog buttons and the unsaved-changes question.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: 'OK',
  yes: 'OK',
  cancel: 'Annuler',
  unsavedTitle: 'Projet non enregistré',
  unsavedMessage: '« {name} » contient des modifications non enregistrées.\n\n{consequence}',
  saveAndContinue: 'Enregistrer et continuer',
  dontSave: 'Ne pas enregistrer',
};
export default dialogs;
