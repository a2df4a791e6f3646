// The status chips of the title bar, in German.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: 'Master-Timecode',
  fileUnsaved: '{path} — ungespeicherte Änderungen',
  fileSaved: '{path} — gespeichert',
  notSavedYet: 'Noch nicht gespeichert — wählen Sie mit „Speichern unter…“ eine Datei',
  newProject: 'Neues Projekt',
  frameRate: 'Framerate des Projekts',
  resolumeConnections: 'Resolume-Verbindungen: verbundene / alle OSC-Ausgänge',
  engineMode: 'Engine-Modus',
  engineNative: 'native Engine',
  engineSim: 'Browser-Vorschau (SIM)',
  oscSendErrors: '{n, plural, one {# OSC-Ausgang} other {# OSC-Ausgänge}} mit Sendefehlern — siehe OSC-Adressen',
  bpmLinked: 'OrvBPM verbunden {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} Pads',
};
export default titlebar;
