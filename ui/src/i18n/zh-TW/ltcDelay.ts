// The Traditional Chinese texts of the delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: '延遲補償',
  help: '正值會讓 Cue 提早觸發。**LTC 延遲到達**：時間碼比所屬的聲音晚到達這台電腦。**畫面延遲**：LED 牆或投影機顯示畫面的時間比收到畫面的時間晚。兩者會相加。',
  ltcLate: 'LTC 延遲到達',
  ltcLateHint: 'LTC 比所屬音樂晚到達的時間；請在節目播放時於下方測量。',
  video: '畫面延遲（LED）',
  videoHint: '螢幕顯示畫面所需的時間；Cue 會提早同樣的時間觸發。',
  oneFrame: '以專案影格速率計算的一個影格',
  none: '不補償',
  totalEarly: 'Cue 提早 {ms} 毫秒觸發（≈ {f} 個影格）',
  totalLate: 'Cue 延後 {ms} 毫秒觸發（≈ {f} 個影格）',
  measureTitle: '自動測量',
  sameInput: '與 LTC 相同的輸入',
  ch: '聲道',
  measure: '測量',
  listening: '正在聆聽…{s} 秒',
  needLtc: '請先開啟 LTC 並播放節目（時間碼正在行進）',
  needSong: '紅色播放頭下方的時間軸上沒有歌曲（WAV / AIFF）',
  resultLate: 'LTC 比聲音晚 {ms} 毫秒到達',
  resultEarly: 'LTC 比聲音早 {ms} 毫秒到達',
  confidence: '可信度 {pct}%',
  unsure: '不確定，請在音樂播放時重新測量',
  apply: '套用',
  badge: 'Cue 提早 {ms} 毫秒',
  badgeLate: 'Cue 延後 {ms} 毫秒',
  errFormat: '這首歌曲不是 WAV / AIFF——請轉換為 WAV 後再測量',
  errNoSound: '該聲道沒有聲音——請檢查線材／聲道，並在音樂播放時測量',
  errNoDevice: '找不到音訊輸入——請接上音訊介面並按「重新整理」',
  errNoAudio: '此輸入沒有傳送音訊（正在使用中、未接上或沒有麥克風權限）',
};
export default ltcDelay;
