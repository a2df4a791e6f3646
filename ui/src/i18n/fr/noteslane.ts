// The notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: 'Notes des morceaux de la ligne temporelle ; double-cliquez sous un morceau pour en ajouter une',
  hide: 'Masquer les notes',
  show: 'Afficher les notes',
  edit: 'Ouvrir le schéma des notes…',
  jump: 'Amener la tête de lecture ici',
  empty: 'Aucune note',
  noSongHere: 'Aucun clip musical à cet endroit — les notes se placent sous un morceau.',
  addHere: 'Ajouter une note ici ({tc})',
  editText: 'Modifier le texte',
  addItem: 'Ajouter un élément en dessous',
  toPlayhead: 'Placer à la tête de lecture rouge',
  deleteBlock: 'Supprimer cette note',
  deleteItem: 'Supprimer cet élément',
  blockHint: 'Glisser pour la déplacer dans le temps ; double-cliquer pour modifier ; clic droit pour plus d’options',
};
export default noteslane;
