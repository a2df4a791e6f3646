// Creating, opening, saving and quitting, and deleting a folder, in German.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: 'unbekannter Fehler',
  serializeFailed: 'Das Projekt konnte nicht serialisiert werden',
  projectFileType: 'Orvalis-Projekt',
  savedWithNewerEdits: 'Gespeichert — nach dem Speichern wurden weitere Änderungen vorgenommen; bitte erneut speichern.',
  savedMissingAudioTitle: 'Gespeichert, aber Audiodaten fehlen',
  savedMissingAudioMessage:
    'Das Projekt wurde gespeichert, aber {n, plural, one {# Song hat keine Audiodaten und wurde ohne sie gespeichert. Fügen Sie diesen Song} other {# Songs haben keine Audiodaten und wurden ohne sie gespeichert. Fügen Sie diese Songs}} erneut aus der Musikbibliothek hinzu und speichern Sie dann.',
  saveFailedTitle: 'Die Datei konnte nicht gespeichert werden',
  saveFailedMessage:
    'Speichern in {path} fehlgeschlagen:\n{error}\n\nDas Projekt ist in der App weiterhin unversehrt. Speichern Sie es mit „Speichern unter…“ an einem anderen Ort.',
  saveFailedShortTitle: 'Speichern nicht möglich',
  saveAsDialogFailed: 'Der Dialog „Speichern unter“ konnte nicht geöffnet werden',
  saveElsewhereTitle: 'An einem anderen Ort speichern?',
  saveElsewhereMessage:
    'Das Projekt konnte nicht in seiner Datei gespeichert werden. Mit „Speichern unter…“ an einem anderen Ort speichern?',
  saveAsButton: 'Speichern unter…',
  later: 'Später',
  unsavedLoseOnOpen: 'Wenn Sie eine andere Datei öffnen, ohne zu speichern, gehen diese Änderungen verloren.',
  unsavedLoseOnNew: 'Wenn Sie ein neues Projekt anlegen, ohne zu speichern, gehen diese Änderungen verloren.',
  openFailedTitle: 'Die Datei konnte nicht geöffnet werden',
  corruptTitle: 'Beschädigte Datei',
  corruptMessage: 'Die Datei {path} ist beschädigt und kann nicht als Projekt gelesen werden:\n{error}',
  invalidProjectTitle: 'Keine gültige Projektdatei',
  openProjectFailedTitle: 'Das Projekt konnte nicht geöffnet werden',
  missingAudioTitle: 'Fehlende Audiodaten',
  missingAudioMessage:
    'Das Projekt wurde geöffnet, aber {n, plural, one {# Song hat keine Audiodaten. Fügen Sie diesen Song} other {# Songs haben keine Audiodaten. Fügen Sie diese Songs}} erneut aus der Musikbibliothek hinzu.',
  openDialogFailed: 'Der Dialog „Öffnen“ konnte nicht geöffnet werden',
  quitTitle: 'Orvalis beenden',
  quitUnsavedMessage: '„{name}“ enthält ungespeicherte Änderungen. Vor dem Beenden speichern?',
  saveAndQuit: 'Speichern & beenden',
  quitWithoutSaving: 'Ohne Speichern beenden',
  stillUnsavedTitle: 'Es gibt noch ungespeicherte Änderungen',
  stillUnsavedMessage:
    'Während des Speicherns wurden Änderungen vorgenommen, die nicht in der Datei stehen. Trotzdem beenden?',
  quitConfirmMessage: 'Möchten Sie die Anwendung wirklich beenden?',
  quit: 'Beenden',
  cannotDeleteTitle: 'Löschen nicht möglich',
  lastFolderMessage: 'Dies ist der einzige Ordner. Ein Projekt braucht mindestens einen Ordner.',
  deleteFolderTitle: 'Ordner löschen?',
  deleteFolderMessage:
    'Den Ordner „{name}“ mit {cues, plural, one {seinem # Cue} other {seinen # Cues}} und {clips, plural, one {# Clip} other {# Clips}} löschen? Sie können dies mit Strg+Z rückgängig machen.',
  deleteFolderPlayingMessage:
    'Der Ordner „{name}“ wird gerade abgespielt. Ihn mit {cues, plural, one {seinem # Cue} other {seinen # Cues}} und {clips, plural, one {# Clip} other {# Clips}} löschen? Sie können dies mit Strg+Z rückgängig machen.',
  deleteFolderButton: 'Ordner löschen',
};
export default files;
