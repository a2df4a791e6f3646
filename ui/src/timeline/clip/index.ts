// A clip of the timeline with its gestures, and the arithmetic it draws and drags with.
export { TimelineClip, sameClipProps } from './TimelineClip';
export type { TimelineClipProps } from './types';
export { snapThreshold, snapFrame, snapCandidates } from './snap';
export { clipWidth, pressMode, labelFontSize } from './layout';
