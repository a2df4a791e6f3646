// The status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: 'マスタータイムコード',
  fileUnsaved: '{path} — 未保存の変更あり',
  fileSaved: '{path} — 保存済み',
  notSavedYet: '未保存 — 「名前を付けて保存…」でファイルを選んでください',
  newProject: '新規プロジェクト',
  frameRate: 'プロジェクトのフレームレート',
  resolumeConnections: 'Resolume 接続：接続中／全 OSC 出力',
  engineMode: 'エンジン',
  engineNative: 'ネイティブエンジン',
  engineSim: 'ブラウザープレビュー（SIM）',
  oscSendErrors: '送信エラーのある OSC 出力が {n} 個 — OSC 送信先を確認してください',
  bpmLinked: 'OrvBPM {ver} とリンク中',
  padTip: 'Orv PadLight {ver} · {desk} · パッド {n} 個',
};
export default titlebar;
