// The Address OSC panel: the OSC Outs, their link test and the search for Resolume.
export default {
  title: 'Address OSC',
  add: 'Add',
  instanceName: 'Instance name',
  on: '● ON',
  connect: 'Connect',
  remove: 'Remove this OSC Out',
  host: 'Host / IP',
  port: 'Port',
  helpSameMachine: "**Resolume on this computer:** Host = {ip}, Port = Resolume's Incoming Port.",
  helpTwoMachines: '**Resolume on another computer** (both on the same network):',
  helpStep1: "1. On the Resolume computer: Preferences ▸ OSC ▸ OSC Input ON, and note its Incoming Port.",
  helpStep2: "2. Here: Host = that computer's IP address, Port = its Incoming Port.",
  helpStep3: '3. Press **Connect**, then **Test** to check the link.',
  helpNote:
    'For Test, Pick from OSC and SMPTE Input, Resolume must also send its OSC Output back to this computer.',
  hostPlaceholder: '127.0.0.1 or 192.168.1.20',
  needHost: 'Type the IP address of the computer running Resolume.',
  hostInvalid: 'Not a valid IP address — type it like 192.168.1.20.',
  subnetWarn:
    '{host} is not on a network of this computer (this computer: {ips}). Check the address and the cable / Wi-Fi.',
  test: 'Test',
  testTitle: 'Send a test message and wait for Resolume to answer',
  testing: 'Checking the link…',
  resultError: '✖ Cannot send: {error}',
  resultEcho: '✓ Resolume answered — the link works both ways.',
  resultNoEcho: 'Sent to {target}, but Resolume did not answer. Check:',
  checkInput: 'Resolume ▸ Preferences ▸ OSC: **OSC Input ON** with Incoming Port **{port}**.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC: **OSC Output ON** to **{ip}** port **{inPort}** (needed for the answer).',
  errHostUnreachableMac:
    'The computer cannot be reached. On a Mac, allow Orvalis under System Settings ▸ Privacy & Security ▸ Local Network.',
  errHostUnreachable: 'The computer cannot be reached: check the IP address, the cable / Wi-Fi and that it is on.',
  errNetworkUnreachable: 'No network leads to {host} from this computer: check the cable / Wi-Fi.',
  errPermission: 'The system refused to send: a firewall or a security setting blocks Orvalis.',
  errResolve: 'The name {host} could not be found — type the IP address instead.',
  errOther: 'Check the address and the network.',
  stats: '{n, plural, one {# message} other {# messages}} sent',
  statsNone: 'Nothing sent yet',
  statsErr: ' · {n, plural, one {# error} other {# errors}}',
  resultSelf:
    '✖ Port {port} is the OSC In of Orvalis itself: the test came back to this app, not from Resolume.',
  resultNoEchoLocal: 'Sent to {target} on this computer, but Resolume did not answer. Check:',
  resultReached:
    'The computer at {host} is there, but Resolume did not answer from {target}. Check:',
  resultNoHost:
    '✖ No computer answers at {host} on this network (this computer: {ips}). Check the IP address and the cable / Wi-Fi.',
  checkFirewallWin:
    'The Windows firewall may block Resolume: on the Resolume PC open **{url}** and follow the steps.',
  checkFirewallWinOff:
    'The Windows firewall may block Resolume: start the Web Remote, then open **{url}** on the Resolume PC.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** shows whether the test message arrives.',
  helpShort: "Same computer: 127.0.0.1 · other computer: Resolume's IP. Port = Resolume's Incoming Port.",
  find: 'Find Resolume',
  finding: 'Searching…',
  findTitle: 'Look for Resolume on this computer and the local network',
  foundAt: 'Resolume found at {host} : {port} — filled in',
  notFound:
    'Resolume was not found. Is its OSC Output on and sending to {ip} port {inPort}?',
  seenResolume: 'Resolume is sending OSC from **{ip}**, but no output sends to it — {name} sends elsewhere.',
  useIp: 'Use {ip}',
};
