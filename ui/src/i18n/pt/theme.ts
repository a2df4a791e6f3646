// The interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: 'Cor da interface',
  done: 'Concluído',
  intro: 'Escolha a cor de destaque da interface. A janela mini e o Controle Web acompanham essa cor.',
  presets: 'Predefinições',
  presetRed: 'Vermelho (HUD)',
  presetBlue: 'Azul cibernético',
  presetAmber: 'Âmbar (clássico)',
  presetGreen: 'Verde Matrix',
  presetViolet: 'Violeta',
  presetMagenta: 'Magenta',
  presetCyan: 'Ciano gelo',
  custom: 'Personalizada',
  preview: 'Prévia',
  samplePrimary: 'Principal',
  sampleDefault: 'Botão',
  sampleAccent: 'Destaque',
};
export default theme;
