// The cue list panel.
import type { FullTable } from '../types';

const cueList: FullTable<'cueList'> = {
  title: 'Liste des cues',
  addCue: 'Cue',
  addCueTitle: 'Ajouter une cue au dossier actif',
  addFolder: 'Dossier',
  addFolderTitle: 'Ajouter un dossier (morceau)',
  selCount: '{n} sél.',
  copy: 'Copier',
  cut: 'Couper',
  paste: 'Coller',
  pasteHere: 'Coller les cues copiées dans le dossier actif',
  moveUp: 'Monter',
  moveDown: 'Descendre',
  delete: 'Supprimer',
  searchPlaceholder: 'Rechercher un nom ou un numéro…',
  clearSearch: 'Effacer la recherche',
  noMatch: 'Aucune cue ne correspond à « {query} ».',
  emptyHint: 'Aucune cue dans ce dossier pour l’instant. Cliquez sur **+ Cue** pour en ajouter une, ou armez **REC** et jouez sur votre contrôleur.',
  cueCardTitle: 'Cliquer pour sélectionner, Maj ou Ctrl/Cmd+clic pour en sélectionner plusieurs, clic droit pour plus d’options',
  dragToReorder: 'Glisser pour réordonner',
  deleteCue: 'Supprimer la cue',
  duplicateFolder: 'Dupliquer le dossier',
  duplicateFolderTitle: 'Dupliquer ce dossier avec ses cues et ses clips',
  deleteFolder: 'Supprimer le dossier',
  folderRowTitle: 'Cliquer pour ouvrir ce dossier, double-cliquer pour le renommer',
  expand: 'Déplier',
  collapse: 'Replier',
  folderColor: 'Couleur du dossier',
  offset: 'DÉCALAGE',
  offsetTitle:
    'Timecode auquel commence ce dossier (HH:MM:SS:FF). Quand le LTC atteint cette valeur, le dossier est lu depuis son début.',
};
export default cueList;
