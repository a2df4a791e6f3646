// The Traditional Chinese texts of the interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: '介面色彩',
  done: '完成',
  intro: '選擇介面的強調色。迷你視窗與網頁遙控也會跟著使用。',
  presets: '預設集',
  presetRed: '紅色（HUD）',
  presetBlue: '電光藍',
  presetAmber: '琥珀色（經典）',
  presetGreen: '駭客綠',
  presetViolet: '紫羅蘭色',
  presetMagenta: '洋紅色',
  presetCyan: '冰青色',
  custom: '自訂',
  preview: '預覽',
  samplePrimary: '主要',
  sampleDefault: '按鈕',
  sampleAccent: '強調',
};
export default theme;
