export { ClipPlayedBar } from './ClipPlayedBar';
export { MusicClipBody } from './MusicClipBody';
export { MusicWaveCanvas } from './MusicWaveCanvas';
export { NoteMarks } from './NoteMarks';
export { clipBarPeaks, clipPeakSlice, fakePeaks, noteMarks, overviewSuffices, peaksPath } from './wave';
