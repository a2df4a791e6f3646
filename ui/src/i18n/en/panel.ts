// Panel frames and floating windows.
export default {
  hide: 'Hide panel',
  expand: 'Expand',
  collapse: 'Collapse',
  dragToMove: 'Drag to move',
  allMonitorsHidden: 'All monitors hidden — toggle LTC Waveform / OSC from their panels or the toolbar.',
};
