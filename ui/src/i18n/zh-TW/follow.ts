// The Traditional Chinese texts of SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'SMPTE 輸入',
  hint: 'Resolume 的片段跟隨時間軸：片段位置依節目時間設定，因此在這裡跳轉或暫停也會移動影片',
  help: '開啟 **SMPTE 輸入**後，Orvalis 會讓 Resolume 片段保持在紅線的位置：節目跳轉、暫停或繼續時，片段都會跟著走。請設定**影片長度**（或按**從 Resolume 取得**），讓比片段短的影片依它的播放模式處理。',
  needClip: '需要一個能啟動 Resolume 片段或欄的 Cue 位址',
  videoLen: '影片長度',
  fetch: '從 Resolume 取得',
  gotLen: 'Resolume：{s} 秒',
  noAnswer: 'Resolume 沒有回應——它的 OSC Output 開啟了嗎？',
  noTarget: '此 Cue 沒有可詢問的 OSC 輸出',
  logPaused: '{name}：片段已在紅線處暫停',
  logResumed: '{name}：片段從紅線處繼續',
  colClips: '第 {n} 欄的片段',
  colNone: '此欄中尚未找到片段——請按「從 Resolume 取得」',
  colExact: '與 Cue 等長',
  colLoop: '比 Cue 短：循環播放',
  colClipsGroup: '群組 {g} 第 {n} 欄的片段',
  groupNote: '未標示播放模式的圖層屬於整個合成，而不屬於群組 {g}；它們會照原樣跟隨該欄。',
  colRandom: '隨機位置：無法跟隨',
  colOnce: '比 Cue 短：播放一次後停止',
  colHold: '比 Cue 短：停在最後一個影格',
};
export default follow;
