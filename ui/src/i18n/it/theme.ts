// The interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: 'Colore interfaccia',
  done: 'Fine',
  intro: 'Scegli il colore d’accento dell’interfaccia. La mini finestra e il telecomando web lo seguono.',
  presets: 'Predefiniti',
  presetRed: 'Rosso (HUD)',
  presetBlue: 'Blu cyber',
  presetAmber: 'Ambra (classico)',
  presetGreen: 'Verde Matrix',
  presetViolet: 'Viola',
  presetMagenta: 'Magenta',
  presetCyan: 'Ciano ghiaccio',
  custom: 'Personalizzato',
  preview: 'Anteprima',
  samplePrimary: 'Primario',
  sampleDefault: 'Pulsante',
  sampleAccent: 'Accento',
};
export default theme;
