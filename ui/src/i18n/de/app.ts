// Application messages, panel names and divider tooltips of the main window, in German.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: 'Die Oberfläche wurde neu gestartet',
  uiRestartedMessage:
    'Die Oberfläche wurde neu geladen. Ihre Show einschließlich der ungespeicherten Änderungen wurde wiederhergestellt.',
  uiRestartedMessageMissing:
    'Die Oberfläche wurde neu geladen und Ihre Show wiederhergestellt, aber {n, plural, one {# Song hat} other {# Songs haben}} keine Audiodaten. Fügen Sie {n, plural, one {ihn} other {sie}} erneut aus der Musikbibliothek hinzu.',
  oscInListening: 'OSC-Eingang empfängt auf UDP-Port {port}',
  oscInError: 'OSC-Eingang: {error}',
  oscInFailedTitle: 'Der OSC-Eingangsport konnte nicht geöffnet werden',
  oscInFailedMessage:
    'UDP-Port {port} konnte für eingehendes OSC nicht geöffnet werden:\n{error}\n\nMöglicherweise belegt ihn ein anderes Programm. Wählen Sie unter {menu} einen anderen Port.',
  remoteCueFallback: 'Cue',
  remoteClipFallback: 'Clip',
  resizeCueListMusic: 'Ziehen, um die Größe von Cue-Liste und Musikbibliothek zu ändern',
  resizeLeft: 'Ziehen, um die Breite der linken Spalte zu ändern',
  resizeTimelineInspector: 'Ziehen, um die Größe von Zeitleiste und Inspektor zu ändern',
  resizeRight: 'Ziehen, um die Breite der rechten Spalte zu ändern',
  resizeDock: 'Ziehen, um die Höhe des unteren Docks zu ändern',
  panelTitleBar: 'Titelleiste',
  panelToolbar: 'Werkzeugleiste',
  panelCueList: 'Cue-Liste',
  panelMusicLibrary: 'Musikbibliothek',
  panelCounters: 'Zähler',
  panelTimeline: 'Zeitleiste',
  panelCueInspector: 'Cue-Inspektor',
  panelAddressOsc: 'OSC-Adressen',
  panelWebRemote: 'Web-Remote',
  panelMonitorDock: 'Monitor-Dock',
  panelLtcSettings: 'LTC-Einstellungen',
  panelInterfaceColor: 'Oberflächenfarbe',
  panelMenu: 'Menü',
  panelDialogs: 'Dialoge',
  autosaveRestored: 'Letzte Sitzung wiederhergestellt: {name}',
  autosaveSetAsideTitle: 'Mit einer leeren Show gestartet',
  autosaveSetAsideMessage:
    'Die letzten Starts wurden nicht abgeschlossen. Deshalb wurde die automatisch gesicherte Show beiseitegelegt und Orvalis mit einer leeren Show gestartet.\n\nDie beiseitegelegten Dateien liegen in:\n{dir}',
  reopenFailedTitle: 'Die Showdatei konnte nicht gelesen werden',
  reopenFailedRestoredMessage:
    'Die Datei der letzten Show, {path}, konnte nicht gelesen werden:\n{error}\n\nDie Show wurde aus der automatischen Sicherung wiederhergestellt und ist nicht gespeichert: Speichern Sie sie, um sie zu behalten.',
  reopenFailedMessage:
    'Die Datei der letzten Show, {path}, konnte nicht gelesen werden:\n{error}\n\nOrvalis wurde mit einer neuen Show gestartet.',
};
export default app;
