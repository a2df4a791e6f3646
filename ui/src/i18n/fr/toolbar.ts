// The toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: 'Désactivez le LTC pour utiliser les commandes de lecture',
  previousCue: 'Cue précédente',
  ltcChasing: 'Le LTC pilote le show — désactivez le LTC pour jouer à la main',
  playFromRedBar: 'Lire depuis la barre rouge (Espace)',
  pause: 'Pause (Espace)',
  stop: 'Arrêter et revenir au début',
  nextCue: 'Cue suivante',
  autoTriggerTitle:
    'AUTO TRIGGER : cliquer sur un clip ou une colonne dans Resolume donne son adresse à la cue sélectionnée',
  autoTriggerOn: 'AUTO TRIGGER ACTIF',
  autoTriggerOff: 'AUTO TRIGGER INACTIF',
  ltcTitle: 'Lire le LTC sur l’entrée audio choisie dans Réglages LTC / SMPTE et le suivre',
  ltcReceiverOn: '● RÉCEPTION LTC',
  ltcOff: '○ LTC INACTIF',
  toolsTitle: 'Outils de la ligne temporelle',
  pointerTool: 'Pointeur (V) : sélectionner et déplacer les clips',
  scissorsTool: 'Ciseaux (C) : cliquer sur un clip pour le couper',
  offset: 'DÉCALAGE',
  offsetTitle: 'Décalage de timecode du projet (HH:MM:SS:FF)',
  projectFrameRate: 'Cadence du projet',
  laneWidth: 'LARGEUR',
  laneWidthTitle: 'Zoom de la ligne temporelle (Ctrl/Cmd+molette)',
  laneHeight: 'HAUTEUR',
  laneHeightTitle: 'Hauteur des pistes (Maj+molette sur la ligne temporelle)',
  togglePanels: 'Afficher ou masquer les panneaux',
  more: 'Plus d’outils',
  oscMonitor: 'Moniteur OSC',
  ltcWaveform: 'Onde LTC',
  webRemote: 'Télécommande',
};
export default toolbar;
