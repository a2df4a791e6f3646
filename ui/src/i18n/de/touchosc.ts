// The Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues, in German.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: 'MINI-TOUCHOSC',
  menu: 'Mini-TouchOSC',
  open: 'Layout öffnen…',
  resize: 'Ziehen, um die Größe zu ändern',
  connected: 'TouchOSC aktiv ({port})',
  notConnected: 'TouchOSC noch nicht erkannt',
  mapLine: '{mapped}/{controls} Bedienelemente in Resolume zugeordnet ({device})',
  noMap: 'Das MIDI-Mapping von Resolume wurde nicht gefunden',
  needAuto: 'Schalten Sie AUTO-TRIGGER ein, um einem Cue ein Bedienelement zuzuweisen',
  needCue: 'Wählen Sie einen Cue und klicken Sie dann auf ein Bedienelement',
  forCue: 'Klicken Sie auf ein Bedienelement, um es Cue „{name}“ zuzuweisen',
  notMapped: 'Dieses Bedienelement ist in Resolume nicht zugeordnet',
  cycleOnly: 'In Resolume schaltet dieses Bedienelement durch Optionen — kein einzelner Wert für einen Cue',
  assigned: 'Cue „{name}“ sendet jetzt {n, plural, one {# Nachricht} other {# Nachrichten}} dieses Bedienelements',
  logAssigned: 'TouchOSC {control} → {address} (+{n} weitere) → Cue „{name}“',
  tipNotMapped: 'In Resolume nicht zugeordnet',
  tipClick: 'Klicken, um dieses Bedienelement dem ausgewählten Cue zuzuweisen',
  cannotRead: 'Das Layout kann nicht gelesen werden: {error}',
  emptyHelp:
    'Öffnen Sie das TouchOSC-Layout (.tosc), das auf Ihrem Tablet läuft. Seine Bedienelemente erscheinen hier; klicken Sie bei eingeschaltetem AUTO-TRIGGER auf eines, um seine Funktion in Resolume dem ausgewählten Cue zuzuweisen.',
  moreLine: '+{n, plural, one {# weitere Adresse wird} other {# weitere Adressen werden}} mitgesendet',
  moreClear: 'Nur die erste Adresse senden',
  btnHint: 'Mini-TouchOSC: Ihr TouchOSC-Layout, um seine Bedienelemente Cues zuzuweisen',
  lights: 'Cue-Lichter',
  lightsTip: 'Die Bedienelemente des Tablets beleuchten, deren Cues gerade spielen',
  noLights: 'Dieses Layout hat keine Bedienelemente, die leuchten können',
  noLightsTip: 'Cue-Lichter brauchen Bedienelemente, die im TouchOSC-Layout MIDI empfangen.',
};
export default touchosc;
