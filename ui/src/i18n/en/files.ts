// Creating, opening, saving and quitting, and deleting a folder.
export default {
  unknownError: 'unknown error',
  serializeFailed: 'Could not serialize the project',
  projectFileType: 'Orvalis Project',
  savedWithNewerEdits: 'Saved — there are newer changes made after Save was pressed; save again.',
  savedMissingAudioTitle: 'Saved, but audio data is missing',
  savedMissingAudioMessage:
    'The project was saved, but {n, plural, one {# song has no audio data and was saved without it. Add that song} other {# songs have no audio data and were saved without it. Add those songs}} again from the music library, then save.',
  saveFailedTitle: 'Could not save the file',
  saveFailedMessage:
    'Saving to {path} failed:\n{error}\n\nThe project is still intact in the app. Try Save As… to another location.',
  saveFailedShortTitle: 'Could not save',
  saveAsDialogFailed: 'Could not open the Save As dialog',
  saveElsewhereTitle: 'Save somewhere else?',
  saveElsewhereMessage:
    'The project could not be saved to its file. Save it to another location with Save As…?',
  saveAsButton: 'Save As…',
  later: 'Later',
  unsavedLoseOnOpen: 'If you open another file without saving, those changes will be lost.',
  unsavedLoseOnNew: 'If you create a new project without saving, those changes will be lost.',
  openFailedTitle: 'Could not open the file',
  corruptTitle: 'Damaged file',
  corruptMessage: 'The file {path} is damaged and cannot be read as a project:\n{error}',
  invalidProjectTitle: 'Not a valid project file',
  openProjectFailedTitle: 'Could not open the project',
  missingAudioTitle: 'Missing audio data',
  missingAudioMessage:
    'The project was opened, but {n, plural, one {# song has no audio data. Add that song} other {# songs have no audio data. Add those songs}} again from the music library.',
  openDialogFailed: 'Could not open the Open dialog',
  quitTitle: 'Quit Orvalis',
  quitUnsavedMessage: '“{name}” has unsaved changes. Save them before quitting?',
  saveAndQuit: 'Save & Quit',
  quitWithoutSaving: 'Quit without saving',
  stillUnsavedTitle: 'Unsaved changes remain',
  stillUnsavedMessage:
    'Changes were made while the project was being saved and are not in the file. Quit anyway?',
  quitConfirmMessage: 'Are you sure you want to quit the application?',
  quit: 'Quit',
  cannotDeleteTitle: 'Cannot delete',
  lastFolderMessage: 'This is the only folder. A project needs at least one folder.',
  deleteFolderTitle: 'Delete folder?',
  deleteFolderMessage:
    'Delete the folder “{name}” with its {cues, plural, one {# cue} other {# cues}} and {clips, plural, one {# clip} other {# clips}}? You can undo this with Ctrl+Z.',
  deleteFolderPlayingMessage:
    'The folder “{name}” is playing right now. Delete it with its {cues, plural, one {# cue} other {# cues}} and {clips, plural, one {# clip} other {# clips}}? You can undo this with Ctrl+Z.',
  deleteFolderButton: 'Delete folder',
};
