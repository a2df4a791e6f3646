// Simplified Chinese: panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: '隐藏面板',
  expand: '展开',
  collapse: '折叠',
  dragToMove: '拖动以移动',
  allMonitorsHidden: '所有监视器均已隐藏——可在各自的面板或工具栏中切换 LTC 波形 / OSC。',
};
export default panel;
