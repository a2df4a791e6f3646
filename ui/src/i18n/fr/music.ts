// The music library.
import type { FullTable } from '../types';

const music: FullTable<'music'> = {
  title: 'Musique',
  addMusic: 'Ajouter',
  sortAz: 'A→Z',
  sortByNameHint: 'Trier les morceaux par nom',
  selectedCount: '{n} sél.',
  copy: 'Copier',
  cut: 'Couper',
  paste: 'Coller',
  moveUp: 'Monter',
  moveDown: 'Descendre',
  delete: 'Supprimer',
  cancel: 'Annuler',
  clear: 'Effacer la sélection',
  remove: 'Retirer le morceau',
  analyzing: 'Analyse de l’audio…',
  dropHint: 'Déposez des fichiers audio ici (WAV, AIFF, MP3, …)',
  searchPlaceholder: 'Rechercher des morceaux…',
  empty: 'Pas encore de musique. Ajoutez des morceaux avec **Ajouter** ou déposez des fichiers audio ici, puis glissez-les sur la ligne temporelle.',
  noMatch: 'Aucun morceau ne correspond à « {query} ».',
  itemHint: 'Glisser sur la ligne temporelle pour placer le morceau ; double-cliquer pour renommer ; clic droit pour plus d’options',
  swatchHint: 'Couleur du morceau',
  sizeMb: '{size} Mo',
  deleteConfirmTitle: 'Supprimer la musique ?',
  deleteConfirmMsgOne: 'Ce morceau est utilisé par {n, plural, one {# clip sur la ligne temporelle. Il sera également supprimé.} other {# clips sur la ligne temporelle. Ils seront également supprimés.}}',
  deleteConfirmMsgMany:
    'Ces {count} morceaux sont utilisés par {n, plural, one {# clip sur la ligne temporelle. Il sera également supprimé.} other {# clips sur la ligne temporelle. Ils seront également supprimés.}}',
  notAudioTitle: 'Ce n’est pas un fichier audio',
  notAudioMsg: 'Aucun de ces fichiers n’est un fichier audio lisible par Orvalis (WAV, AIFF, MP3, AAC, M4A, FLAC, OGG).',
  addFailedTitle: 'Impossible d’ajouter la musique',
  addFailedMsg: '« {name} »\n\n{error}',
};
export default music;
