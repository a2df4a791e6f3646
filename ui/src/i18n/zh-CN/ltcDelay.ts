// Simplified Chinese: the delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: '延迟补偿',
  help: '正值会让提示点提前触发。**LTC 到达较晚**：时间码在其对应的声音之后才到达本机。**画面延迟**：LED 屏或投影仪显示画面的时间晚于收到画面的时间。两者会叠加。',
  ltcLate: 'LTC 到达较晚',
  ltcLateHint: 'LTC 比其对应的音乐晚到多少；可在演出播放时在下方测量。',
  video: '画面延迟（LED）',
  videoHint: '屏幕显示画面所需的时间；提示点会相应提前触发。',
  oneFrame: '按项目帧率计的一帧',
  none: '无补偿',
  totalEarly: '提示点提前 {ms} 毫秒触发（≈ {f} 帧）',
  totalLate: '提示点延后 {ms} 毫秒触发（≈ {f} 帧）',
  measureTitle: '自动测量',
  sameInput: '与 LTC 相同的输入',
  ch: '声道',
  measure: '测量',
  listening: '正在监听… {s} 秒',
  needLtc: '请先开启 LTC 并播放演出（时间码运行中）',
  needSong: '时间线上红色播放头下没有歌曲（WAV / AIFF）',
  resultLate: 'LTC 比声音晚 {ms} 毫秒到达',
  resultEarly: 'LTC 比声音早 {ms} 毫秒到达',
  confidence: '置信度 {pct}%',
  unsure: '不确定，请在音乐播放时重新测量',
  apply: '应用',
  badge: '提示点提前 {ms} ms',
  badgeLate: '提示点延后 {ms} ms',
  errFormat: '此歌曲不是 WAV / AIFF 格式——请转换为 WAV 后再测量',
  errNoSound: '该声道上没有声音——请检查线缆 / 声道，并在音乐播放时测量',
  errNoDevice: '未找到音频输入——请接上音频接口，然后按“刷新”',
  errNoAudio: '此输入没有音频（被占用、未连接或没有麦克风权限）',
};
export default ltcDelay;
