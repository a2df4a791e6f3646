// The timeline's notes lane and its layout.
export { NotesLane, type NotesLaneProps } from './NotesLane';
export { NotesLaneLabel } from './NotesLaneLabel';
export { FOLDED_LANE_H, layoutNoteBlocks, songAtFrame, songClipsOf, type NotesLayout, type SongAt } from './layout';
