// The counters bar of the main window and the counters of the mini window.
export default {
  current: 'CURRENT',
  ltcInput: 'LTC INPUT',
  ltcLocked: '● LOCKED',
  ltcWaiting: '◐ WAITING…',
  ltcOff: '○ LTC OFF',
  fpsMismatchTitle:
    'The LTC source runs at a different frame rate than the project. Set the project frame rate to match the source.',
  fpsMismatch: '⚠ source {measured} fps ≠ {fps}',
  nextCue: 'NEXT CUE',
  noUpcomingCue: 'no upcoming cue',
  remaining: 'REMAINING',
  nudgeSeconds: '{n}s',
  counterSize: 'Counter size',
  ltcInputAway: '⚠ “{requested}” missing — reading “{device}”',
  ltcInputAwayNothing: '⚠ “{requested}” missing — reading nothing',
  ltcInputAwayTitle:
    'The LTC input chosen in the LTC settings is not there. It is read again as soon as it is back.',
};
