// The Traditional Chinese texts of panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: '隱藏面板',
  expand: '展開',
  collapse: '收合',
  dragToMove: '拖曳以移動',
  allMonitorsHidden: '所有監看器皆已隱藏——請從各自的面板或工具列切換「LTC 波形」／「OSC 監看器」。',
};
export default panel;
