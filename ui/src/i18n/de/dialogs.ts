// Shared dialog buttons and the unsaved-changes question, in German.
import type { FullTable } from '../types';

const dialogs: FullTable<'dialogs'> = {
  ok: 'OK',
  yes: 'OK',
  cancel: 'Abbrechen',
  unsavedTitle: 'Ungespeichertes Projekt',
  unsavedMessage: '„{name}“ enthält ungespeicherte Änderungen.\n\n{consequence}',
  saveAndContinue: 'Speichern und fortfahren',
  dontSave: 'Nicht speichern',
};
export default dialogs;
