// The English table: every key of the interface with its English text. Other languages fall
// back to it key by key. Placeholders in braces are filled by the caller; "**" marks bold.
export const en: Record<string, string> = {
  'errors.quitTitle': 'Quit Orvalis',
  'errors.quitMessage': 'Quit the application?',
  'errors.quit': 'Quit',
  'errors.cancel': 'Cancel',

  'mini.button': 'Mini window',
  'mini.play': 'Play',
  'mini.stop': 'Stop',
  'mini.waiting': 'Waiting for the show from Orvalis…',
  'mini.connecting': 'Connecting to Orvalis…',

  // Shown by the back end itself (native dialogs, the firewall help page); handed over with
  // set_ui_strings whenever the language changes.
  'native.saveAsTitle': 'Save Orvalis Project As…',
  'native.openTitle': 'Open Orvalis Project',
  'native.projectFilter': 'Orvalis Project',
  'native.unresponsiveTitle': 'Orvalis',
  'native.unresponsiveMessage':
    'The interface is not responding.\n\nQuit the application now? (unsaved changes will be lost)',
  'native.quitNow': 'Quit',
  'native.cancel': 'Cancel',
  'native.winTitle': 'Resolume on this Windows PC',
  'native.winReached': '✓ This computer reached Orvalis over the network.',
  'native.winYourIp':
    "This computer's IP: **{ip}** — in Orvalis ▸ ADDRESS OSC ▸ Host, enter exactly this IP.",
  'native.winOpenOnPc':
    'This page is meant for the Windows PC that runs Resolume: on that PC open http://{mac}/win in a browser.',
  'native.winStep1':
    'Download and run the firewall helper. Windows asks for administrator permission; if SmartScreen appears: **More info ▸ Run anyway**.',
  'native.winDownload': 'Download {name}',
  'native.winStep2':
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = the Port set for this PC in Orvalis.',
  'native.winStep3':
    'For Test / Pick from OSC: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  'native.winStep4':
    'In Orvalis press **Test** on that output. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** shows every message that arrives.',
  'native.winWhat':
    'The helper sets the network to Private, lets Resolume (Arena / Avenue) through Windows Defender Firewall on every network type, turns off old rules that block it, and opens UDP 7000–7010. To undo: delete the rule group “Orvalis” in Windows Defender Firewall ▸ Advanced settings.',
  'native.firewallPrompt':
    'Orvalis wants to allow incoming connections (Web Remote, OSC from other computers) in the macOS Firewall.',
  'native.toscTitle': 'Open a TouchOSC layout',
  'native.toscFilter': 'TouchOSC layout',
};
