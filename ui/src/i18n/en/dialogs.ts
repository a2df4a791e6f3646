// Shared dialog buttons and the unsaved-changes question.
export default {
  ok: 'OK',
  yes: 'OK',
  cancel: 'Cancel',
  unsavedTitle: 'Unsaved project',
  unsavedMessage: '“{name}” has unsaved changes.\n\n{consequence}',
  saveAndContinue: 'Save and continue',
  dontSave: "Don't save",
};
