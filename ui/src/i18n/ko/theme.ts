// The Korean texts of the interface colour dialog.
import type { FullTable } from '../types';

const theme: FullTable<'theme'> = {
  title: '인터페이스 색상',
  done: '완료',
  intro: '인터페이스의 강조 색상을 선택하세요. 미니 창과 웹 리모트도 이 색상을 따릅니다.',
  presets: '프리셋',
  presetRed: '레드 (HUD)',
  presetBlue: '사이버 블루',
  presetAmber: '앰버 (클래식)',
  presetGreen: '매트릭스 그린',
  presetViolet: '바이올렛',
  presetMagenta: '마젠타',
  presetCyan: '아이스 시안',
  custom: '사용자 지정',
  preview: '미리 보기',
  samplePrimary: '주요',
  sampleDefault: '버튼',
  sampleAccent: '강조',
};
export default theme;
