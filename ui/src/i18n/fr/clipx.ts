// Actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: 'Ajouter une note…',
  editNote: 'Modifier la note…',
  startOnly: 'Déclencher seulement au début du clip',
  startOnlyHint:
    'La cue se déclenche seulement quand la tête de lecture franchit le début du clip, pas quand la lecture démarre à l’intérieur',
  startOnlySmpte: '« Déclencher seulement au début du clip » est sans effet tant que SMPTE Input suit ce clip',
  noteTitle: 'Note de {name}',
  notePlaceholder: 'Écrivez une note pour ce clip…',
  save: 'Enregistrer',
  cancel: 'Annuler',
  clearNote: 'Supprimer la note',
  saveHint: 'Ctrl/Cmd+Entrée pour enregistrer',
  hide: 'Masquer le clip (sans OSC)',
  hideHint: 'Un clip masqué reste sur la ligne temporelle mais n’envoie pas d’OSC',
  hiddenTip: 'Masqué : ce clip n’envoie pas d’OSC',
  allHidden: 'Cue « {name} » : tous ses clips dans ce dossier sont masqués — rien n’est joué',
};
export default clipx;
