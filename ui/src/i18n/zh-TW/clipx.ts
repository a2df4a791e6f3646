// The Traditional Chinese texts of the actions on a cue clip: its note, start-only firing and hiding.
import type { FullTable } from '../types';

const clipx: FullTable<'clipx'> = {
  addNote: '備註…',
  editNote: '編輯備註…',
  startOnly: '只在片段開頭觸發',
  startOnlyHint: '只有播放頭經過片段開頭時 Cue 才會觸發；從片段中間開始播放時不會觸發',
  startOnlySmpte: '當 SMPTE 輸入跟隨此片段時，「只在片段開頭觸發」不適用',
  noteTitle: '備註——{name}',
  notePlaceholder: '為此片段寫下備註…',
  save: '儲存',
  cancel: '取消',
  clearNote: '刪除備註',
  saveHint: '按 Ctrl/Cmd+Enter 儲存',
  hide: '隱藏片段（不傳送 OSC）',
  hideHint: '隱藏的片段仍留在時間軸上，但不會傳送 OSC',
  hiddenTip: '已隱藏：此片段不會傳送 OSC',
  allHidden: 'Cue「{name}」：此資料夾中的所有片段都已隱藏——未播放任何內容',
};
export default clipx;
