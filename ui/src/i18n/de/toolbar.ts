// The toolbar of the main window, in German.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: 'Schalten Sie LTC aus, um die Transportsteuerung zu benutzen',
  previousCue: 'Vorheriger Cue',
  ltcChasing: 'LTC steuert die Show — schalten Sie LTC aus, um von Hand abzuspielen',
  playFromRedBar: 'Ab der roten Linie abspielen (Leertaste)',
  pause: 'Pause (Leertaste)',
  stop: 'Stoppen und zurück zum Anfang',
  nextCue: 'Nächster Cue',
  autoTriggerTitle:
    'AUTO-TRIGGER: Ein Klick auf einen Clip oder eine Spalte in Resolume überträgt deren Adresse auf den ausgewählten Cue',
  autoTriggerOn: 'AUTO-TRIGGER EIN',
  autoTriggerOff: 'AUTO-TRIGGER AUS',
  ltcTitle: 'LTC vom Audioeingang lesen, der in den LTC-/SMPTE-Einstellungen gewählt ist, und ihm folgen',
  ltcReceiverOn: '● LTC-EMPFANG EIN',
  ltcOff: '○ LTC AUS',
  toolsTitle: 'Werkzeuge der Zeitleiste',
  pointerTool: 'Zeiger (V): Clips auswählen und verschieben',
  scissorsTool: 'Schere (C): Klicken Sie auf einen Clip, um ihn zu schneiden',
  offset: 'VERSATZ',
  offsetTitle: 'Timecode-Versatz des Projekts (HH:MM:SS:FF)',
  projectFrameRate: 'Framerate des Projekts',
  laneWidth: 'BREITE',
  laneWidthTitle: 'Zoom der Zeitleiste (Ctrl/Cmd+Mausrad)',
  laneHeight: 'HÖHE',
  laneHeightTitle: 'Spurhöhe (Umschalt+Mausrad auf der Zeitleiste)',
  togglePanels: 'Bereiche ein- oder ausblenden',
  more: 'Weitere Werkzeuge',
  oscMonitor: 'OSC-Monitor',
  ltcWaveform: 'LTC-Wellenform',
  webRemote: 'Web-Remote',
};
export default toolbar;
