// Creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: 'errore sconosciuto',
  serializeFailed: 'Impossibile serializzare il progetto',
  projectFileType: 'Progetto Orvalis',
  savedWithNewerEdits:
    'Salvato — ci sono modifiche più recenti, fatte dopo aver premuto Salva; salva di nuovo.',
  savedMissingAudioTitle: 'Salvato, ma mancano dati audio',
  savedMissingAudioMessage:
    'Il progetto è stato salvato, ma {n, plural, one {# brano non ha dati audio ed è stato salvato senza. Aggiungi di nuovo quel brano} other {# brani non hanno dati audio e sono stati salvati senza. Aggiungi di nuovo quei brani}} dalla libreria musicale, poi salva.',
  saveFailedTitle: 'Impossibile salvare il file',
  saveFailedMessage:
    'Salvataggio in {path} non riuscito:\n{error}\n\nIl progetto è ancora intatto nell’app. Prova Salva con nome… in un’altra posizione.',
  saveFailedShortTitle: 'Impossibile salvare',
  saveAsDialogFailed: 'Impossibile aprire la finestra Salva con nome',
  saveElsewhereTitle: 'Salvare altrove?',
  saveElsewhereMessage:
    'Impossibile salvare il progetto nel suo file. Salvarlo in un’altra posizione con Salva con nome…?',
  saveAsButton: 'Salva con nome…',
  later: 'Più tardi',
  unsavedLoseOnOpen: 'Se apri un altro file senza salvare, quelle modifiche andranno perse.',
  unsavedLoseOnNew: 'Se crei un nuovo progetto senza salvare, quelle modifiche andranno perse.',
  openFailedTitle: 'Impossibile aprire il file',
  corruptTitle: 'File danneggiato',
  corruptMessage: 'Il file {path} è danneggiato e non può essere letto come progetto:\n{error}',
  invalidProjectTitle: 'Non è un file di progetto valido',
  openProjectFailedTitle: 'Impossibile aprire il progetto',
  missingAudioTitle: 'Dati audio mancanti',
  missingAudioMessage:
    'Il progetto è stato aperto, ma {n, plural, one {# brano non ha dati audio. Aggiungi di nuovo quel brano} other {# brani non hanno dati audio. Aggiungi di nuovo quei brani}} dalla libreria musicale.',
  openDialogFailed: 'Impossibile aprire la finestra Apri',
  quitTitle: 'Esci da Orvalis',
  quitUnsavedMessage: '“{name}” ha modifiche non salvate. Salvarle prima di uscire?',
  saveAndQuit: 'Salva ed esci',
  quitWithoutSaving: 'Esci senza salvare',
  stillUnsavedTitle: 'Restano modifiche non salvate',
  stillUnsavedMessage:
    'Sono state fatte modifiche mentre il progetto veniva salvato e non sono nel file. Uscire comunque?',
  quitConfirmMessage: 'Vuoi davvero uscire dall’applicazione?',
  quit: 'Esci',
  cannotDeleteTitle: 'Impossibile eliminare',
  lastFolderMessage: 'Questa è l’unica cartella. Un progetto ha bisogno di almeno una cartella.',
  deleteFolderTitle: 'Eliminare la cartella?',
  deleteFolderMessage: 'Eliminare la cartella “{name}” con {cues, plural, one {# cue} other {# cue}} e {clips, plural, one {# clip} other {# clip}}? Puoi annullare con Ctrl+Z.',
  deleteFolderPlayingMessage:
    'La cartella “{name}” è in riproduzione in questo momento. Eliminarla con {cues, plural, one {# cue} other {# cue}} e {clips, plural, one {# clip} other {# clip}}? Puoi annullare con Ctrl+Z.',
  deleteFolderButton: 'Elimina cartella',
};
export default files;
