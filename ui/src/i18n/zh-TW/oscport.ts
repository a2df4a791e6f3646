// The Traditional Chinese checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ 連接埠 **{port}** 是 Orvalis「自己的」OSC 輸入——從這裡送出的內容會回到本應用程式，**永遠不會到達 Resolume**。',
  inIsRes:
    '✖ Orvalis **正在連接埠 {port} 接聽**——這正是 Resolume {product} 接收指令的連接埠。兩個應用程式共用一個連接埠：Cue 可能無法到達 Resolume，它的回應也可能無法到達本應用程式。',
  outNotRes:
    '這台電腦上的 Resolume {product} 在連接埠 **{res}** 接收 OSC——此輸出卻傳送到 **{port}**：Resolume 收不到。',
  resInOff: 'Resolume {product} 的 OSC Input 為**關閉**——請在 Resolume ▸ Preferences ▸ OSC 中開啟。',
  backWrong:
    'Resolume 回應到連接埠 **{back}**，Orvalis 卻在 **{inPort}** 接聽 → 「測試」、以自動觸發學習片段以及「SMPTE 輸入」都收不到任何內容。',
  backAlso:
    '✓ Resolume 回應到連接埠 **{back}**——Orvalis 也會自動在該處接聽（「測試」、以自動觸發學習片段以及「SMPTE 輸入」都能收到所有內容）。OSC 輸入 **{inPort}** 維持不變。',
  backAway:
    'Resolume 回應到 **{host}:{back}**（另一台電腦）——這台電腦收不到任何內容（測試、自動觸發、SMPTE 輸入）。',
  resOutOff:
    'Resolume 的 OSC Output 已關閉：Cue 仍會播放。若要使用「測試」、以自動觸發學習片段以及「SMPTE 輸入」：請開啟 OSC Output，傳送到 127.0.0.1 連接埠 **{inPort}**。',
  ok: '✓ 這台電腦上的 Resolume {product}：在連接埠 **{res}** 接收指令，回應到 **{back}**——全部相符。',
  selfIn:
    '✖ OSC 輸入 **{port}** 是輸出 **{name}**（同一台電腦）的連接埠——該輸出的指令會回到本應用程式。',
  useOut: '傳送到連接埠 {port}',
  useIn: '在連接埠 {port} 接聽',
};
export default oscport;
