// Loading and starting the music of song clips.
export default {
  cannotLoadMusic: 'Cannot load the music of “{name}”',
  startBlocked: 'Music playback could not start: {error}',
};
