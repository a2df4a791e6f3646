// The notes lane of the timeline.
export default {
  hint: 'Notes of the songs on the timeline; double-click under a song to add one',
  hide: 'Hide the notes',
  show: 'Show the notes',
  edit: 'Open the notes diagram…',
  jump: 'Jump the playhead here',
  empty: 'No notes',
  noSongHere: 'No music clip at this spot — notes go under a song.',
  addHere: 'Add a note here ({tc})',
  editText: 'Edit text',
  addItem: 'Add an item below',
  toPlayhead: 'Move to the red playhead',
  deleteBlock: 'Delete this note',
  deleteItem: 'Delete this item',
  blockHint: 'Drag to move it in time; double-click to edit; right-click for more',
};
