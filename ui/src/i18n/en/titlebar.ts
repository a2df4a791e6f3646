// The status chips of the title bar.
export default {
  masterTimecode: 'Master timecode',
  fileUnsaved: '{path} — unsaved changes',
  fileSaved: '{path} — saved',
  notSavedYet: 'Not saved yet — use Save As… to choose a file',
  newProject: 'New project',
  frameRate: 'Project frame rate',
  resolumeConnections: 'Resolume connections: connected / total OSC Outs',
  engineMode: 'Engine',
  engineNative: 'native engine',
  engineSim: 'browser preview (SIM)',
  oscSendErrors: '{n, plural, one {# OSC Out} other {# OSC Outs}} with send errors — see Address OSC',
  bpmLinked: 'OrvBPM linked {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · {n} pads',
};
