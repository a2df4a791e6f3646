// The crash screen, panel errors and the quit question shown over the crash screen.
export default {
  uiCrashedTitle: 'The interface hit an error — your project is still intact',
  uiCrashedBody:
    'Press **Restore interface** to continue where you were. If the error comes back, use **Save As…** to keep your project in a file, then quit and start Orvalis again.',
  restore: 'Restore interface',
  saveAs: 'Save As…',
  quitApp: 'Quit app',
  savedTo: 'Saved: {path}',
  saveFailed: 'Save failed: {error}',
  panelError: '{panel} hit an error',
  thisPanel: 'This panel',
  retry: 'Retry',
  quitTitle: 'Quit Orvalis',
  quitDirtyMessage: 'The interface hit an error and the project has UNSAVED changes.\nQuit without saving?',
  quitMessage: 'Quit the application?',
  quit: 'Quit',
  cancel: 'Cancel',
};
