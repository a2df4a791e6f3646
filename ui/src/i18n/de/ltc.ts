// The LTC settings dialog, in German.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — Empfänger (Slave)',
  cancel: 'Abbrechen',
  save: 'Speichern',
  intro:
    'Orvalis liest LTC (SMPTE-Timecode) von einem Audioeingang und löst darauf die Cues der Show aus. Es empfängt Timecode nur und erzeugt ihn nie selbst.',
  audioOutput: 'Audioausgang (Musik)',
  audioOutputHint: 'Die Songs der Musikbibliothek werden über diesen Ausgang abgespielt.',
  audioInput: 'Audioeingang (LTC)',
  refresh: 'Aktualisieren',
  rescanTitle: 'Audiogeräte erneut suchen',
  channelsShort: '{n}-kanalig',
  systemDefault: '(Systemstandard)',
  notConnected: '(nicht verbunden)',
  channelsDetected: '{n, plural, one {# Kanal} other {# Kanäle}} erkannt',
  receiving: 'Empfang: {source}',
  sourceNative: 'nativ',
  channelOf: 'Kanal {channel} von {channels}',
  sourceFps: 'Quelle {fps} fps',
  error: 'Fehler: {error}',
  logError: 'LTC: {error}',
  channel: 'Kanal',
  inputChannel: 'Eingangskanal {n}',
  stereoPair: 'Stereopaar ({a}+{b})',
  frames: 'Framerate',
  multitrack: 'LTC lesen (Mehrkanaleingang)',
  oscInputs: 'OSC-EINGÄNGE',
  addInput: 'Eingang hinzufügen',
  oscInputsHint:
    'Andere Geräte senden OSC an {ip} und den Port eines dieser Eingänge; Resolume sendet seine Rückmeldungen an denselben Port.',
  listenAddressTitle: 'Adresse, auf der empfangen wird; 0.0.0.0 empfängt in allen Netzwerken dieses Computers',
  oscOutputs: 'OSC-AUSGÄNGE',
  addOutput: 'Ausgang hinzufügen',
  oscOutputsHint: 'Die Resolume-Instanzen und anderen Empfänger, an die Cues gesendet werden.',
  thisIp: 'IP dieses Computers:',
  inputAway: '„{requested}“ ist nicht vorhanden: „{device}“ wird gelesen, bis er zurück ist',
  inputAwayNothing: '„{requested}“ ist nicht vorhanden: nichts wird gelesen, bis er zurück ist',
  inputAwayOwnOutput:
    '„{requested}“ ist nicht vorhanden: nichts wird gelesen, bis er zurück ist, denn der einzige andere Eingang führt die eigene Ausgabe der Songs',
};
export default ltc;
