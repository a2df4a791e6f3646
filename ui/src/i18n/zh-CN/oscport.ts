// Simplified Chinese: checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ 端口 **{port}** 是 Orvalis 自己的 OSC 输入——从这里发出的内容会回到本应用，**永远不会到达 Resolume**。',
  inIsRes:
    '✖ Orvalis **正在监听端口 {port}**——这正是 Resolume {product} 接收命令的端口。两个应用共用一个端口：提示点可能到不了 Resolume，它的应答也可能到不了本应用。',
  outNotRes: '本机上的 Resolume {product} 在端口 **{res}** 接收 OSC——而此输出发送到 **{port}**：Resolume 收不到。',
  resInOff: 'Resolume {product} 的 OSC Input 处于**关闭**状态——请在 Resolume ▸ Preferences ▸ OSC 中开启。',
  backWrong: 'Resolume 应答到端口 **{back}**，而 Orvalis 监听的是 **{inPort}** → 测试、用自动触发学习片段以及 SMPTE 输入都收不到任何内容。',
  backAlso:
    '✓ Resolume 应答到端口 **{back}**——Orvalis 也会自动监听该端口（测试、用自动触发学习片段以及 SMPTE 输入都能收到全部内容）。OSC 输入 **{inPort}** 保持不变。',
  backAway: 'Resolume 应答到 **{host}:{back}**（另一台电脑）——本机收不到任何内容（测试、自动触发、SMPTE 输入）。',
  resOutOff:
    'Resolume 的 OSC Output 已关闭：提示点仍会播放。如需使用测试、用自动触发学习片段以及 SMPTE 输入：请开启 OSC Output，发送到 127.0.0.1 的端口 **{inPort}**。',
  ok: '✓ 本机上的 Resolume {product}：在端口 **{res}** 接收命令，应答到 **{back}**——全部匹配。',
  selfIn: '✖ OSC 输入 **{port}** 是输出 **{name}**（同一台电脑）的端口——该输出的命令会回到本应用。',
  useOut: '发送到端口 {port}',
  useIn: '监听端口 {port}',
};
export default oscport;
