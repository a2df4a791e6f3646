// Simplified Chinese: the notes lane of the timeline.
import type { FullTable } from '../types';

const noteslane: FullTable<'noteslane'> = {
  hint: '时间线上歌曲的笔记；在歌曲下方双击即可添加',
  hide: '隐藏笔记',
  show: '显示笔记',
  edit: '打开笔记图表…',
  jump: '将播放头跳到此处',
  empty: '无笔记',
  noSongHere: '此处没有音乐片段——笔记须放在歌曲下方。',
  addHere: '在此处添加笔记（{tc}）',
  editText: '编辑文本',
  addItem: '在下方添加条目',
  toPlayhead: '移到红色播放头处',
  deleteBlock: '删除此笔记',
  deleteItem: '删除此条目',
  blockHint: '拖动可在时间上移动；双击编辑；右键单击查看更多',
};
export default noteslane;
