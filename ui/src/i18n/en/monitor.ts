// The OSC monitor and the LTC waveform panel.
export default {
  oscMonitor: 'OSC Monitor',
  resume: 'Resume',
  pause: 'Pause',
  clear: 'Clear',
  noTraffic: 'No OSC traffic yet. Fire a cue or connect Resolume.',
  ltcWaveform: 'LTC Waveform',
  ledLocked: 'LOCKED',
  ledRun: 'RUN',
  ledIdle: 'IDLE',
  fpsChannel: '{fps} fps · ch {channel}',
  reading: 'READ',
};
