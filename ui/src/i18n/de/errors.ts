// The crash screen, panel errors and the quit question shown over the crash screen, in German.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: 'In der Oberfläche ist ein Fehler aufgetreten — Ihr Projekt ist unversehrt',
  uiCrashedBody:
    'Drücken Sie **Oberfläche wiederherstellen**, um dort weiterzumachen, wo Sie waren. Tritt der Fehler erneut auf, sichern Sie Ihr Projekt mit **Speichern unter…** in einer Datei, beenden Sie dann Orvalis und starten Sie es neu.',
  restore: 'Oberfläche wiederherstellen',
  saveAs: 'Speichern unter…',
  quitApp: 'App beenden',
  savedTo: 'Gespeichert: {path}',
  saveFailed: 'Speichern fehlgeschlagen: {error}',
  panelError: '{panel}: Es ist ein Fehler aufgetreten',
  thisPanel: 'Dieser Bereich',
  retry: 'Erneut versuchen',
  quitTitle: 'Orvalis beenden',
  quitDirtyMessage: 'In der Oberfläche ist ein Fehler aufgetreten und das Projekt hat UNGESPEICHERTE Änderungen.\nOhne Speichern beenden?',
  quitMessage: 'Die Anwendung beenden?',
  quit: 'Beenden',
  cancel: 'Abbrechen',
};
export default errors;
