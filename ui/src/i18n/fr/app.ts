// Application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: 'L’interface a redémarré',
  uiRestartedMessage:
    'L’interface a été rechargée. Votre show, y compris ses modifications non enregistrées, a été restauré.',
  uiRestartedMessageMissing:
    'L’interface a été rechargée et votre show a été restauré, mais {n, plural, one {# morceau n’a} other {# morceaux n’ont}} pas de données audio. {n, plural, one {Ajoutez-le} other {Ajoutez-les}} à nouveau depuis la bibliothèque musicale.',
  oscInListening: 'Entrée OSC à l’écoute sur le port UDP {port}',
  oscInError: 'Entrée OSC : {error}',
  oscInFailedTitle: 'Impossible d’ouvrir le port de l’entrée OSC',
  oscInFailedMessage:
    'Le port UDP {port} n’a pas pu être ouvert pour l’OSC entrant :\n{error}\n\nUn autre programme l’utilise peut-être. Choisissez un autre port dans {menu}.',
  remoteCueFallback: 'cue sans nom',
  remoteClipFallback: 'clip sans nom',
  resizeCueListMusic: 'Glisser pour redimensionner la liste des cues et la bibliothèque musicale',
  resizeLeft: 'Glisser pour redimensionner la colonne de gauche',
  resizeTimelineInspector: 'Glisser pour redimensionner la ligne temporelle et l’inspecteur',
  resizeRight: 'Glisser pour redimensionner la colonne de droite',
  resizeDock: 'Glisser pour redimensionner le dock du bas',
  panelTitleBar: 'Barre de titre',
  panelToolbar: 'Barre d’outils',
  panelCueList: 'Liste des cues',
  panelMusicLibrary: 'Bibliothèque musicale',
  panelCounters: 'Compteurs',
  panelTimeline: 'Ligne temporelle',
  panelCueInspector: 'Inspecteur de cue',
  panelAddressOsc: 'Adresse OSC',
  panelWebRemote: 'Télécommande web',
  panelMonitorDock: 'Dock des moniteurs',
  panelLtcSettings: 'Réglages LTC',
  panelInterfaceColor: 'Couleur de l’interface',
  panelMenu: 'Barre de menus',
  panelDialogs: 'Boîtes de dialogue',
  autosaveRestored: 'Dernière session restaurée : {name}',
  autosaveSetAsideTitle: 'Démarrage avec un show vierge',
  autosaveSetAsideMessage:
    'Les derniers démarrages ne sont pas allés jusqu’au bout : le show enregistré automatiquement a été mis de côté et Orvalis a démarré avec un show vierge.\n\nLes fichiers mis de côté sont conservés dans :\n{dir}',
  reopenFailedTitle: 'Impossible de lire le fichier du show',
  reopenFailedRestoredMessage:
    'Le fichier du dernier show, {path}, n’a pas pu être lu :\n{error}\n\nLe show a été restauré depuis l’enregistrement automatique et n’est pas enregistré : enregistrez-le pour le conserver.',
  reopenFailedMessage:
    'Le fichier du dernier show, {path}, n’a pas pu être lu :\n{error}\n\nOrvalis a démarré avec un nouveau show.',
};
export default app;
