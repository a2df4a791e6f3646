// The crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: 'Errore nell’interfaccia — il progetto è ancora intatto',
  uiCrashedBody:
    'Premi **Ripristina interfaccia** per continuare da dove eri. Se l’errore si ripresenta, usa **Salva con nome…** per conservare il progetto in un file, poi esci e riavvia Orvalis.',
  restore: 'Ripristina interfaccia',
  saveAs: 'Salva con nome…',
  quitApp: 'Esci dall’app',
  savedTo: 'Salvato: {path}',
  saveFailed: 'Salvataggio non riuscito: {error}',
  panelError: '{panel}: si è verificato un errore',
  thisPanel: 'Questo pannello',
  retry: 'Riprova',
  quitTitle: 'Esci da Orvalis',
  quitDirtyMessage:
    'Si è verificato un errore nell’interfaccia e il progetto ha modifiche NON SALVATE.\nUscire senza salvare?',
  quitMessage: 'Uscire dall’applicazione?',
  quit: 'Esci',
  cancel: 'Annulla',
};
export default errors;
