// The interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: 'Couleur de l’interface',
  done: 'Terminé',
  intro: 'Choisissez la couleur d’accent de l’interface. La mini-fenêtre et la Télécommande web la reprennent.',
  presets: 'Préréglages',
  presetRed: 'Rouge (HUD)',
  presetBlue: 'Bleu cyber',
  presetAmber: 'Ambre (classique)',
  presetGreen: 'Vert Matrix',
  presetViolet: 'Violet',
  presetMagenta: 'Magenta',
  presetCyan: 'Cyan glacé',
  custom: 'Personnalisée',
  preview: 'Aperçu',
  samplePrimary: 'Principal',
  sampleDefault: 'Bouton',
  sampleAccent: 'Accentué',
};
export default theme;
