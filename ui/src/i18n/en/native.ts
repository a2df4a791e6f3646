// Texts the back end shows itself (native dialogs and the firewall help page). They are handed
// over with set_ui_strings; the back end keeps these English texts as its own fallbacks, so they
// must stay word for word the same as its copies.
export default {
  saveAsTitle: 'Save Orvalis Project As…',
  openTitle: 'Open Orvalis Project',
  projectFilter: 'Orvalis Project',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'The interface is not responding.\n\nQuit the application now? (unsaved changes will be lost)',
  quitNow: 'Quit',
  cancel: 'Cancel',
  winTitle: 'Resolume on this Windows PC',
  winReached: '✓ This computer reached Orvalis over the network.',
  winYourIp: "This computer's IP: **{ip}** — in Orvalis ▸ ADDRESS OSC ▸ Host, enter exactly this IP.",
  winOpenOnPc:
    'This page is meant for the Windows PC that runs Resolume: on that PC open http://{mac}/win in a browser.',
  winStep1:
    'Download and run the firewall helper. Windows asks for administrator permission; if SmartScreen appears: **More info ▸ Run anyway**.',
  winDownload: 'Download {name}',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = the Port set for this PC in Orvalis.',
  winStep3:
    'For Test / Pick from OSC: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'In Orvalis press **Test** on that output. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** shows every message that arrives.',
  winWhat:
    'The helper sets the network to Private, lets Resolume (Arena / Avenue) through Windows Defender Firewall on every network type, turns off old rules that block it, and opens UDP 7000–7010. To undo: delete the rule group “Orvalis” in Windows Defender Firewall ▸ Advanced settings.',
  firewallPrompt:
    'Orvalis wants to allow incoming connections (Web Remote, OSC from other computers) in the macOS Firewall.',
  toscTitle: 'Open a TouchOSC layout',
  toscFilter: 'TouchOSC layout',
};
