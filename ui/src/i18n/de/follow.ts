// SMPTE Input: Resolume clips that follow the show's time, in German.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'SMPTE-Eingang',
  hint: 'Der Resolume-Clip folgt der Zeitleiste: Seine Position wird aus der Showzeit gesetzt, ein Sprung oder eine Pause hier bewegt also auch das Video',
  help: 'Mit eingeschaltetem **SMPTE-Eingang** hält Orvalis den Resolume-Clip an der Position der roten Linie: Springt, pausiert oder läuft die Show weiter, folgt der Clip. Stellen Sie die **Videolänge** ein (oder drücken Sie **Aus Resolume holen**), damit ein Video, das kürzer als der Clip ist, gemäß seinem Wiedergabemodus behandelt wird.',
  needClip: 'Benötigt eine Cue-Adresse, die einen Resolume-Clip oder eine Spalte startet',
  videoLen: 'Videolänge',
  fetch: 'Aus Resolume holen',
  gotLen: 'Resolume: {s} s',
  noAnswer: 'Resolume hat nicht geantwortet — ist dort OSC Output eingeschaltet?',
  noTarget: 'Dieser Cue hat keinen OSC-Ausgang, der sich abfragen lässt',
  logPaused: '{name}: Clip an der roten Linie pausiert',
  logResumed: '{name}: Clip läuft ab der roten Linie weiter',
  colClips: 'Clips der Spalte {n}',
  colNone: 'In dieser Spalte wurden noch keine Clips gefunden — drücken Sie „Aus Resolume holen“',
  colExact: 'so lang wie der Cue',
  colLoop: 'kürzer als der Cue: läuft in Schleife',
  colClipsGroup: 'Clips der Gruppe {g}, Spalte {n}',
  groupNote: 'Layer, die ohne Wiedergabemodus markiert sind, gehören zur ganzen Komposition, nicht zu Gruppe {g}; sie folgen der Spalte unverändert.',
  colRandom: 'zufällige Position: kann nicht folgen',
  colOnce: 'kürzer als der Cue: spielt einmal und stoppt dann',
  colHold: 'kürzer als der Cue: hält sein letztes Frame',
};
export default follow;
