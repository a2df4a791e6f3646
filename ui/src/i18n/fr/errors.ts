// The crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: 'L’interface a rencontré une erreur — votre projet est intact',
  uiCrashedBody:
    'Cliquez sur **Restaurer l’interface** pour reprendre là où vous en étiez. Si l’erreur revient, utilisez **Enregistrer sous…** pour conserver votre projet dans un fichier, puis quittez et relancez Orvalis.',
  restore: 'Restaurer l’interface',
  saveAs: 'Enregistrer sous…',
  quitApp: 'Quitter l’application',
  savedTo: 'Enregistré : {path}',
  saveFailed: 'Échec de l’enregistrement : {error}',
  panelError: '{panel} : une erreur est survenue',
  thisPanel: 'Ce panneau',
  retry: 'Réessayer',
  quitTitle: 'Quitter Orvalis',
  quitDirtyMessage: 'L’interface a rencontré une erreur et le projet contient des modifications NON ENREGISTRÉES.\nQuitter sans enregistrer ?',
  quitMessage: 'Quitter l’application ?',
  quit: 'Quitter',
  cancel: 'Annuler',
};
export default errors;
