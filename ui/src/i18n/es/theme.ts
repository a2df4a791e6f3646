// The Spanish texts of the interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: 'Color de la interfaz',
  done: 'Hecho',
  intro: 'Elija el color de acento de la interfaz. La ventana mini y el Control web lo adoptan también.',
  presets: 'Predefinidos',
  presetRed: 'Rojo (HUD)',
  presetBlue: 'Azul cibernético',
  presetAmber: 'Ámbar (clásico)',
  presetGreen: 'Verde Matrix',
  presetViolet: 'Violeta',
  presetMagenta: 'Magenta',
  presetCyan: 'Cian hielo',
  custom: 'Personalizado',
  preview: 'Vista previa',
  samplePrimary: 'Principal',
  sampleDefault: 'Botón',
  sampleAccent: 'Acento',
};
export default theme;
