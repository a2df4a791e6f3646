// The status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: 'Timecode maître',
  fileUnsaved: '{path} — modifications non enregistrées',
  fileSaved: '{path} — enregistré',
  notSavedYet: 'Pas encore enregistré — utilisez Enregistrer sous… pour choisir un fichier',
  newProject: 'Nouveau projet',
  frameRate: 'Cadence du projet',
  resolumeConnections: 'Connexions Resolume : sorties OSC connectées / au total',
  engineMode: 'Moteur',
  engineNative: 'moteur natif',
  engineSim: 'aperçu navigateur (SIM)',
  oscSendErrors: '{n, plural, one {# sortie OSC} other {# sorties OSC}} en erreur d’envoi — voir Adresse OSC',
  bpmLinked: 'OrvBPM relié {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} pads',
};
export default titlebar;
