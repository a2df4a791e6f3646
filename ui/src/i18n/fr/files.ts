// Creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: 'erreur inconnue',
  serializeFailed: 'Impossible de sérialiser le projet',
  projectFileType: 'Projet Orvalis',
  savedWithNewerEdits: 'Enregistré — des modifications ont été faites après le clic sur Enregistrer ; enregistrez à nouveau.',
  savedMissingAudioTitle: 'Enregistré, mais des données audio manquent',
  savedMissingAudioMessage:
    'Le projet a été enregistré, mais {n, plural, one {# morceau n’a pas de données audio et a été enregistré sans elles. Ajoutez ce morceau} other {# morceaux n’ont pas de données audio et ont été enregistrés sans elles. Ajoutez ces morceaux}} à nouveau depuis la bibliothèque musicale, puis enregistrez.',
  saveFailedTitle: 'Impossible d’enregistrer le fichier',
  saveFailedMessage:
    'L’enregistrement dans {path} a échoué :\n{error}\n\nLe projet est toujours intact dans l’application. Essayez Enregistrer sous… vers un autre emplacement.',
  saveFailedShortTitle: 'Enregistrement impossible',
  saveAsDialogFailed: 'Impossible d’ouvrir la fenêtre Enregistrer sous',
  saveElsewhereTitle: 'Enregistrer ailleurs ?',
  saveElsewhereMessage:
    'Le projet n’a pas pu être enregistré dans son fichier. L’enregistrer à un autre emplacement avec Enregistrer sous… ?',
  saveAsButton: 'Enregistrer sous…',
  later: 'Plus tard',
  unsavedLoseOnOpen: 'Si vous ouvrez un autre fichier sans enregistrer, ces modifications seront perdues.',
  unsavedLoseOnNew: 'Si vous créez un nouveau projet sans enregistrer, ces modifications seront perdues.',
  openFailedTitle: 'Impossible d’ouvrir le fichier',
  corruptTitle: 'Fichier endommagé',
  corruptMessage: 'Le fichier {path} est endommagé et ne peut pas être lu comme un projet :\n{error}',
  invalidProjectTitle: 'Fichier de projet non valide',
  openProjectFailedTitle: 'Impossible d’ouvrir le projet',
  missingAudioTitle: 'Données audio manquantes',
  missingAudioMessage:
    'Le projet a été ouvert, mais {n, plural, one {# morceau n’a pas de données audio. Ajoutez ce morceau} other {# morceaux n’ont pas de données audio. Ajoutez ces morceaux}} à nouveau depuis la bibliothèque musicale.',
  openDialogFailed: 'Impossible d’ouvrir la fenêtre Ouvrir',
  quitTitle: 'Quitter Orvalis',
  quitUnsavedMessage: '« {name} » contient des modifications non enregistrées. Les enregistrer avant de quitter ?',
  saveAndQuit: 'Enregistrer et quitter',
  quitWithoutSaving: 'Quitter sans enregistrer',
  stillUnsavedTitle: 'Des modifications restent non enregistrées',
  stillUnsavedMessage:
    'Des modifications ont été faites pendant l’enregistrement du projet et ne sont pas dans le fichier. Quitter quand même ?',
  quitConfirmMessage: 'Voulez-vous vraiment quitter l’application ?',
  quit: 'Quitter',
  cannotDeleteTitle: 'Suppression impossible',
  lastFolderMessage: 'C’est le seul dossier. Un projet a besoin d’au moins un dossier.',
  deleteFolderTitle: 'Supprimer le dossier ?',
  deleteFolderMessage:
    'Supprimer le dossier « {name} » avec {cues, plural, one {sa # cue} other {ses # cues}} et {clips, plural, one {son # clip} other {ses # clips}} ? Vous pouvez annuler avec Ctrl+Z.',
  deleteFolderPlayingMessage:
    'Le dossier « {name} » est en cours de lecture. Le supprimer avec {cues, plural, one {sa # cue} other {ses # cues}} et {clips, plural, one {son # clip} other {ses # clips}} ? Vous pouvez annuler avec Ctrl+Z.',
  deleteFolderButton: 'Supprimer le dossier',
};
export default files;
