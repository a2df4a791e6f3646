// Simplified Chinese: the interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: '界面颜色',
  done: '完成',
  intro: '选择界面的强调色。迷你窗口和网页遥控也会随之改变。',
  presets: '预设',
  presetRed: '红色（HUD）',
  presetBlue: '赛博蓝',
  presetAmber: '琥珀色（经典）',
  presetGreen: '矩阵绿',
  presetViolet: '紫罗兰',
  presetMagenta: '品红',
  presetCyan: '冰青',
  custom: '自定义',
  preview: '预览',
  samplePrimary: '主要',
  sampleDefault: '按钮',
  sampleAccent: '强调',
};
export default theme;
