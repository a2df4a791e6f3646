// Checks of the OSC ports against Resolume's own OSC preferences.
export default {
  self: "✖ Port **{port}** is Orvalis's OWN OSC In — what goes out here comes back to this app and **never reaches Resolume**.",
  inIsRes:
    '✖ Orvalis **listens on port {port}** — the very port Resolume {product} takes commands on. Two apps on one port: the cues may not reach Resolume and its answers may not reach the app.',
  outNotRes:
    'Resolume {product} on this computer takes OSC on port **{res}** — this output sends to **{port}**: Resolume does not get it.',
  resInOff: "Resolume {product}'s OSC Input is **OFF** — turn it on in Resolume ▸ Preferences ▸ OSC.",
  backWrong:
    'Resolume answers to port **{back}**, Orvalis listens on **{inPort}** → Test, learning a clip with AUTO TRIGGER and SMPTE Input get nothing.',
  backAlso:
    '✓ Resolume answers to port **{back}** — Orvalis listens there too, by itself (Test, learning a clip with AUTO TRIGGER and SMPTE Input get everything). The OSC In **{inPort}** stays as it is.',
  backAway:
    'Resolume answers to **{host}:{back}** (another computer) — this one gets nothing (Test, AUTO TRIGGER, SMPTE Input).',
  resOutOff:
    "Resolume's OSC Output is off: cues still play. For Test, learning a clip with AUTO TRIGGER and SMPTE Input: turn OSC Output on to 127.0.0.1 port **{inPort}**.",
  ok: '✓ Resolume {product} on this computer: takes commands on port **{res}**, answers to **{back}** — all matching.',
  selfIn:
    '✖ OSC In **{port}** is the port of output **{name}** (same computer) — that output\'s commands come back to this app.',
  useOut: 'Send to port {port}',
  useIn: 'Listen on port {port}',
};
