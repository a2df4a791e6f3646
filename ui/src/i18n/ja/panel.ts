// Panel frames and floating windows.
import type { FullTable } from '../types';

const panel: FullTable<'panel'> = {
  hide: 'パネルを隠す',
  expand: '展開',
  collapse: '折りたたむ',
  dragToMove: 'ドラッグして移動',
  allMonitorsHidden: 'すべてのモニターが非表示です — LTC 波形／OSC は各パネルまたはツールバーから切り替えてください。',
};
export default panel;
