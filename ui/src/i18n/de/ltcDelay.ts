// The delay compensation panel of the LTC settings, with its automatic measurement, in German.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: 'LAUFZEITAUSGLEICH',
  help: 'Bei positiven Werten werden die Cues früher ausgelöst. **LTC kommt zu spät**: Der Timecode erreicht diesen Computer später als der Ton, zu dem er gehört. **Bildverzögerung**: Die LED-Wand oder der Projektor zeigt das Bild später an, als es eintrifft. Beides addiert sich.',
  ltcLate: 'LTC kommt zu spät',
  ltcLateHint:
    'Um wie viel später LTC ankommt als die Musik, zu der es gehört; messen Sie den Wert unten, während die Show läuft.',
  video: 'Bildverzögerung (LED)',
  videoHint: 'Wie lange die Bildschirme brauchen, um ein Bild zu zeigen; Cues werden um so viel früher ausgelöst.',
  oneFrame: 'Ein Frame bei der Framerate des Projekts',
  none: 'kein Ausgleich',
  totalEarly: 'Cues werden {ms} ms früher ausgelöst (≈ {f} Frames)',
  totalLate: 'Cues werden {ms} ms später ausgelöst (≈ {f} Frames)',
  measureTitle: 'Automatisch messen',
  sameInput: 'derselbe Eingang wie LTC',
  ch: 'Kanal',
  measure: 'Messen',
  listening: 'Messung läuft… {s} s',
  needLtc: 'Schalten Sie zuerst LTC EIN und spielen Sie die Show ab (Timecode läuft)',
  needSong: 'Kein Song (WAV / AIFF) auf der Zeitleiste unter dem roten Abspielkopf',
  resultLate: 'LTC kommt {ms} ms nach dem Ton an',
  resultEarly: 'LTC kommt {ms} ms vor dem Ton an',
  confidence: 'Zuverlässigkeit {pct} %',
  unsure: 'unsicher, messen Sie erneut, während die Musik läuft',
  apply: 'Übernehmen',
  badge: 'Cues {ms} ms früher',
  badgeLate: 'Cues {ms} ms später',
  errFormat: 'Dieser Song ist kein WAV / AIFF — wandeln Sie ihn zum Messen in WAV um',
  errNoSound: 'Kein Ton auf diesem Kanal — prüfen Sie Kabel / Kanal und messen Sie, während die Musik läuft',
  errNoDevice: 'Kein Audioeingang gefunden — schließen Sie das Interface an und drücken Sie „Aktualisieren“',
  errNoAudio: 'Dieser Eingang liefert kein Audio (belegt, nicht angeschlossen oder keine Mikrofonberechtigung)',
};
export default ltcDelay;
