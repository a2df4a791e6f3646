// Simplified Chinese: texts the back end shows itself (native dialogs and the firewall help page).
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: '将 Orvalis 项目另存为…',
  openTitle: '打开 Orvalis 项目',
  projectFilter: 'Orvalis 项目',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage: '界面没有响应。\n\n要立即退出应用吗？（未保存的更改将会丢失）',
  quitNow: '退出',
  cancel: '取消',
  winTitle: '此 Windows 电脑上的 Resolume',
  winReached: '✓ 此电脑已通过网络连接到 Orvalis。',
  winYourIp: '此电脑的 IP：**{ip}**——请在“Orvalis ▸ OSC 输出地址 ▸ 主机”中准确输入此 IP。',
  winOpenOnPc: '此页面适用于运行 Resolume 的 Windows 电脑：请在该电脑的浏览器中打开 http://{mac}/win。',
  winStep1: '下载并运行防火墙助手。Windows 会请求管理员权限；如果出现 SmartScreen，请选择**更多信息 ▸ 仍要运行**。',
  winDownload: '下载 {name}',
  winStep2: 'Resolume ▸ Preferences ▸ OSC：**OSC Input ON**，**Incoming Port** = 在 Orvalis 中为此电脑设置的端口。',
  winStep3: '用于“测试”和“从 OSC 选取”：**OSC Output ON**，**Outgoing Address = {mac}**，**Outgoing Port = {inPort}**。',
  winStep4: '在 Orvalis 中对该输出按**测试**。Resolume ▸ Preferences ▸ OSC ▸ **Monitor** 会显示到达的每条消息。',
  winWhat:
    '助手会将网络设为“专用”，在所有网络类型上允许 Resolume（Arena / Avenue）通过 Windows Defender 防火墙，关闭阻止它的旧规则，并打开 UDP 7000–7010。撤销方法：在“Windows Defender 防火墙 ▸ 高级设置”中删除规则组“Orvalis”。',
  firewallPrompt: 'Orvalis 想要在 macOS 防火墙中允许传入连接（网页遥控、来自其他电脑的 OSC）。',
  toscTitle: '打开 TouchOSC 布局',
  toscFilter: 'TouchOSC 布局',
};
export default native;
