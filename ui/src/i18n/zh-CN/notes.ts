// Simplified Chinese: the song notes dialog (a diagram of note blocks and items).
import type { FullTable } from '../types';

const notes: FullTable<'notes'> = {
  menu: '笔记（图表）…',
  open: '笔记',
  title: '笔记 — {name}',
  help: '块是歌曲的段落，条目是其下的细节。用 ⏱ 将块或条目固定到红色播放头，即可在时间线上的该时刻显示它。',
  emptyHint: '尚无笔记。请为歌曲的每个段落添加一个块。',
  addBlock: '添加块',
  addItem: '添加条目',
  blockPlaceholder: '歌曲段落…',
  itemPlaceholder: '细节…',
  pinHint: '固定到红色播放头',
  timeHint: '单击将播放头移到此处',
  clearTime: '移除时间',
  delete: '删除',
  count: '{n} 条笔记',
  close: '关闭',
  noClipUnderPlayhead: '这首歌曲不在红色播放头下',
  ltcDrives: 'LTC 正在驱动播放头——关闭 LTC 才能移动它',
  notOnTimeline: '这首歌曲不在当前文件夹的时间线上',
};
export default notes;
