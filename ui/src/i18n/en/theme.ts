// The interface colour dialog.
export default {
  title: 'Interface Color',
  done: 'Done',
  intro: 'Choose the accent color of the interface. The mini window and the Web Remote follow it.',
  presets: 'Presets',
  presetRed: 'Red (HUD)',
  presetBlue: 'Cyber Blue',
  presetAmber: 'Amber (classic)',
  presetGreen: 'Matrix Green',
  presetViolet: 'Violet',
  presetMagenta: 'Magenta',
  presetCyan: 'Ice Cyan',
  custom: 'Custom',
  preview: 'Preview',
  samplePrimary: 'Primary',
  sampleDefault: 'Button',
  sampleAccent: 'Accent',
};
