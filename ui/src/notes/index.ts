export { ClipNoteDialog } from './ClipNoteDialog';
export { MusicNotes } from './MusicNotes';
export { formatNoteTime, formatSongTime } from './noteTime';
