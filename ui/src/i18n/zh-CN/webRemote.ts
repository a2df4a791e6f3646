// Simplified Chinese: the remote page on phones and tablets; it receives these texts with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Orvalis 遥控',
  nextCue: '下一提示点',
  noUpcomingCue: '没有后续提示点',
  remaining: '剩余',
  play: '播放',
  pause: '暂停',
  stop: '停止',
  waiting: '正在等待 Orvalis…',
  hint: '提示点片段在此仅供查看 · 轻点文件夹即可选择 · 轻点其时间线即可跳转 · “播放”运行所选文件夹',
  noFolders: '尚无文件夹——请在 Orvalis 中添加提示点',
  toggleCues: '显示 / 隐藏提示点',
  offset: '偏移',
  tapToSelect: '轻点选择',
  playing: '正在播放',
  selected: '已选择',
  ltcHint: '正在跟随 LTC 时间码——播放 / 暂停 / 停止由时间码源控制',
  ltcLost: 'LTC——无信号',
  viewList: '列表',
  viewTimeline: '时间线',
};
export default webRemote;
