// Loading and starting the music of song clips.
export default {
  cannotLoadMusic: 'Cannot load the music of “{name}”',
  startBlocked: 'Music playback could not start: {error}',
  cannotPlayMusic: 'Cannot play the music of “{name}”: {error}',
  outputGone: 'The audio output (music) “{name}” is gone; the songs play on “{output}”',
  outputFailed: 'The audio output (music) cannot open: {error}',
};
