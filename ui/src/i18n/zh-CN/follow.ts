// Simplified Chinese: sMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'SMPTE 输入',
  hint: 'Resolume 的片段跟随时间线：其位置由演出时间决定，因此在这里跳转或暂停时，视频也会随之移动',
  help:
    '开启 **SMPTE 输入**后，Orvalis 会让 Resolume 片段保持在红色播放头的位置：演出跳转、暂停或继续时，片段都会跟随。请设置**视频长度**（或按**从 Resolume 获取**），这样比片段短的视频会按其播放模式处理。',
  needClip: '需要一个能连接 Resolume 片段或列的提示点地址',
  videoLen: '视频长度',
  fetch: '从 Resolume 获取',
  gotLen: 'Resolume：{s} 秒',
  noAnswer: 'Resolume 没有应答——它的 OSC Output 开了吗？',
  noTarget: '此提示点没有可查询的 OSC 输出',
  logPaused: '{name}：片段已在红色播放头处暂停',
  logResumed: '{name}：片段从红色播放头处继续',
  colClips: '第 {n} 列的片段',
  colNone: '此列中尚未找到片段——请按“从 Resolume 获取”',
  colExact: '与提示点等长',
  colLoop: '比提示点短：循环播放',
  colClipsGroup: '组 {g} 第 {n} 列的片段',
  groupNote: '未标记播放模式的图层属于整个合成，而不属于组 {g}；它们按原样跟随该列。',
  colRandom: '随机位置：无法跟随',
  colOnce: '比提示点短：播放一次后停止',
  colHold: '比提示点短：停在最后一帧',
};
export default follow;
