// The Traditional Chinese texts of the song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: '筆記（圖表）…',
  open: '筆記',
  title: '筆記——{name}',
  help: '區塊是歌曲的段落，項目是段落下的細節。用 ⏱ 將區塊或項目釘選到紅色播放頭，它就會在該時間顯示於時間軸上。',
  emptyHint: '尚無筆記。請為歌曲的每個段落新增一個區塊。',
  addBlock: '新增區塊',
  addItem: '新增項目',
  blockPlaceholder: '歌曲段落…',
  itemPlaceholder: '細節…',
  pinHint: '釘選到紅色播放頭',
  timeHint: '按一下以將播放頭移到這裡',
  clearTime: '移除時間',
  delete: '刪除',
  count: '{n} 則筆記',
  close: '關閉',
  noClipUnderPlayhead: '這首歌曲不在紅色播放頭下方',
  ltcDrives: '播放頭由 LTC 控制——請關閉 LTC 才能移動它',
  notOnTimeline: '這首歌曲不在所開啟資料夾的時間軸上',
};
export default notes;
