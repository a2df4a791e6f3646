// The Traditional Chinese texts the back end shows itself (native dialogs and the firewall help page).
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: '將 Orvalis 專案另存為…',
  openTitle: '開啟 Orvalis 專案',
  projectFilter: 'Orvalis 專案',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage: '介面沒有回應。\n\n要立即結束應用程式嗎？（尚未儲存的變更將會遺失）',
  quitNow: '結束',
  cancel: '取消',
  winTitle: '這台 Windows 電腦上的 Resolume',
  winReached: '✓ 這台電腦已透過網路連到 Orvalis。',
  winYourIp: '這台電腦的 IP：**{ip}**——請在 Orvalis ▸ OSC 連線 ▸ 主機中輸入完全相同的 IP。',
  winOpenOnPc: '此頁面是給執行 Resolume 的 Windows 電腦使用：請在那台電腦的瀏覽器中開啟 http://{mac}/win。',
  winStep1:
    '下載並執行防火牆輔助程式。Windows 會要求系統管理員權限；若出現 SmartScreen，請按**其他資訊 ▸ 仍要執行**。',
  winDownload: '下載 {name}',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC：**OSC Input ON**，**Incoming Port** = Orvalis 中為這台電腦設定的連接埠。',
  winStep3:
    '若要使用「測試」／「從 OSC 選取」：**OSC Output ON**、**Outgoing Address = {mac}**、**Outgoing Port = {inPort}**。',
  winStep4:
    '在 Orvalis 中對該輸出按**測試**。Resolume ▸ Preferences ▸ OSC ▸ **Monitor** 會顯示每一則送達的訊息。',
  winWhat:
    '輔助程式會將網路設為「私人」，讓 Resolume（Arena / Avenue）在所有網路類型上都能通過 Windows Defender 防火牆（Windows Defender Firewall），停用會阻擋它的舊規則，並開放 UDP 7000–7010。若要復原：在 Windows Defender 防火牆 ▸ 進階設定中刪除規則群組「Orvalis」。',
  firewallPrompt: 'Orvalis 要求在 macOS 防火牆中允許傳入連線（網頁遙控、來自其他電腦的 OSC）。',
  toscTitle: '開啟 TouchOSC 版面配置',
  toscFilter: 'TouchOSC 版面配置',
};
export default native;
