// The song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: 'Notes (schéma)…',
  open: 'Notes',
  title: 'Notes de {name}',
  help: 'Les blocs sont les parties du morceau ; les éléments, les détails placés en dessous. Épinglez un bloc ou un élément à la tête de lecture rouge avec ⏱ pour l’afficher sur la ligne temporelle à ce moment-là.',
  emptyHint: 'Pas encore de notes. Ajoutez un bloc pour chaque partie du morceau.',
  addBlock: 'Ajouter un bloc',
  addItem: 'Ajouter un élément',
  blockPlaceholder: 'Partie du morceau…',
  itemPlaceholder: 'Détail…',
  pinHint: 'Épingler à la tête de lecture rouge',
  timeHint: 'Cliquer pour déplacer la tête de lecture ici',
  clearTime: 'Retirer le repère temporel',
  delete: 'Supprimer',
  count: '{n, plural, one {# note} other {# notes}}',
  close: 'Fermer',
  noClipUnderPlayhead: 'Ce morceau n’est pas sous la tête de lecture rouge',
  ltcDrives: 'Le LTC pilote la tête de lecture — désactivez le LTC pour la déplacer',
  notOnTimeline: 'Ce morceau n’est pas sur la ligne temporelle du dossier ouvert',
};
export default notes;
