// The interface colour dialog, in German.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: 'Oberflächenfarbe',
  done: 'Fertig',
  intro: 'Wählen Sie die Akzentfarbe der Oberfläche. Das Mini-Fenster und die Web-Remote übernehmen sie.',
  presets: 'Vorlagen',
  presetRed: 'Rot (HUD)',
  presetBlue: 'Cyberblau',
  presetAmber: 'Bernstein (klassisch)',
  presetGreen: 'Matrixgrün',
  presetViolet: 'Violett',
  presetMagenta: 'Magenta',
  presetCyan: 'Eiscyan',
  custom: 'Eigene Farbe',
  preview: 'Vorschau',
  samplePrimary: 'Primär',
  sampleDefault: 'Schaltfläche',
  sampleAccent: 'Akzent',
};
export default theme;
