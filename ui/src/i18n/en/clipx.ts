// Actions on a cue clip: its note, start-only firing and hiding.
export default {
  addNote: 'Note…',
  editNote: 'Edit note…',
  startOnly: 'Fire only at the clip start',
  startOnlyHint:
    'The cue fires only when the playhead crosses the start of the clip, not when playback starts inside it',
  startOnlySmpte: 'Start-only does not apply while SMPTE Input follows this clip',
  noteTitle: 'Note — {name}',
  notePlaceholder: 'Write a note for this clip…',
  save: 'Save',
  cancel: 'Cancel',
  clearNote: 'Delete note',
  saveHint: 'Ctrl/Cmd+Enter saves',
  hide: 'Hide clip (no OSC)',
  hideHint: 'A hidden clip stays on the timeline but sends no OSC',
  hiddenTip: 'Hidden: this clip sends no OSC',
  allHidden: 'Cue “{name}”: all of its clips in this folder are hidden — nothing played',
};
