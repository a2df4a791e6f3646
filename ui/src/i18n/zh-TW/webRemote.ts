// The Traditional Chinese texts of the remote page on phones and tablets; it receives these texts with the published state.
import type { FullTable } from '../types';

const webRemote: FullTable<'webRemote'> = {
  pageTitle: 'Orvalis 遙控',
  nextCue: '下一個 Cue',
  noUpcomingCue: '沒有後續 Cue',
  remaining: '剩餘',
  play: '播放',
  pause: '暫停',
  stop: '停止',
  waiting: '正在等待 Orvalis…',
  hint: 'Cue 片段在這裡僅供檢視 · 點一下資料夾即可選取 · 點一下資料夾的時間軸即可跳轉 · 「播放」會播放所選的資料夾',
  noFolders: '尚無資料夾——請在 Orvalis 中新增 Cue',
  toggleCues: '顯示／隱藏 Cue',
  offset: '偏移',
  tapToSelect: '點一下以選取',
  playing: '播放中',
  selected: '已選取',
  ltcHint: '正在跟隨 LTC 時間碼——播放／暫停／停止由時間碼來源控制',
  ltcLost: 'LTC——無訊號',
  viewList: '清單',
  viewTimeline: '時間軸',
};
export default webRemote;
