// The interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: 'インターフェースの色',
  done: '完了',
  intro: 'インターフェースのアクセントカラーを選択します。ミニウィンドウと Web リモートもこの色になります。',
  presets: 'プリセット',
  presetRed: 'レッド（HUD）',
  presetBlue: 'サイバーブルー',
  presetAmber: 'アンバー（クラシック）',
  presetGreen: 'マトリックスグリーン',
  presetViolet: 'バイオレット',
  presetMagenta: 'マゼンタ',
  presetCyan: 'アイスシアン',
  custom: 'カスタム',
  preview: 'プレビュー',
  samplePrimary: 'プライマリ',
  sampleDefault: 'ボタン',
  sampleAccent: 'アクセント',
};
export default theme;
