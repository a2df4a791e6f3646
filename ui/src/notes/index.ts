export { ClipNoteDialog } from './ClipNoteDialog';
export { MusicNotes } from './MusicNotes';
