// The Korean texts of panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: '패널 숨기기',
  expand: '펼치기',
  collapse: '접기',
  dragToMove: '드래그하여 이동',
  allMonitorsHidden: '모든 모니터가 숨겨져 있습니다 — 각 패널이나 툴바에서 LTC 파형 / OSC를 켜고 끄세요.',
};
export default panel;
