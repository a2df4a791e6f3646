// The Traditional Chinese texts of the notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: '時間軸上歌曲的筆記；在歌曲下方按兩下即可新增',
  hide: '隱藏筆記',
  show: '顯示筆記',
  edit: '開啟筆記圖表…',
  jump: '將播放頭跳到這裡',
  empty: '沒有筆記',
  noSongHere: '此處沒有音樂片段——筆記必須放在歌曲下方。',
  addHere: '在此新增筆記（{tc}）',
  editText: '編輯文字',
  addItem: '在下方新增項目',
  toPlayhead: '移到紅色播放頭',
  deleteBlock: '刪除此筆記',
  deleteItem: '刪除此項目',
  blockHint: '拖曳以在時間上移動；按兩下以編輯；按右鍵查看更多選項',
};
export default noteslane;
