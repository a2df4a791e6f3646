// A clip's geometry as pure functions: its box, where a press trims instead of moving, the label's
// font size and lines, and how far a sticky label shifts.

import type { HandoffMode as ClipDragMode } from '../laneShared';

/** A clip is never drawn narrower than this. */
export const MIN_CLIP_PX = 6;
/** Below this width every press moves the clip: its edges leave no room to aim at. */
export const MOVE_ONLY_BELOW_PX = 14;
/** Width of the press zone at each edge of the clip body. */
export const BODY_EDGE_PX = 12;
/** Width of the trim handle at each edge. */
export const HANDLE_PX = 14;
/** A sticky label stops this far before the clip's end. */
export const STICKY_TAIL_PX = 110;
/** Lane height when the lane gives none. */
export const DEFAULT_LANE_PX = 40;

export function clipLeft(startFrame: number, zoom: number): number {
  return startFrame * zoom;
}

export function clipWidth(durationFrames: number, zoom: number): number {
  return Math.max(MIN_CLIP_PX, durationFrames * zoom);
}

/**
 * Width of each edge zone of a clip `width` pixels wide. Narrow clips must stay movable: below 14
 * pixels there is none, and above, an edge takes at most a third of the clip, so the middle third
 * always moves it.
 */
export function edgeZone(width: number, wanted: number): number {
  if (width < MOVE_ONLY_BELOW_PX) return 0;
  return Math.min(wanted, width / 3);
}

/** What a press at `x` pixels from the clip's left edge does (a press on the clip body). */
export function pressMode(x: number, width: number): ClipDragMode {
  const zone = edgeZone(width, BODY_EDGE_PX);
  if (zone <= 0) return 'move';
  if (x >= width - zone) return 'resize-r';
  if (x < zone) return 'resize-l';
  return 'move';
}

/** Width of the trim handles; 0 means the clip shows none. */
export function handleWidth(width: number): number {
  return edgeZone(width, HANDLE_PX);
}

export interface LabelMarks {
  piano: boolean;
  startOnly: boolean;
  follow: boolean;
  hidden: boolean;
}

/** Font size of the clip label: as large as the name fits, 8 to 30 pixels, even numbers. */
export function labelFontSize(name: string, marks: LabelMarks, width: number, laneHeight: number): number {
  const extra = 2 * (Number(marks.piano) + Number(marks.startOnly) + Number(marks.follow) + Number(marks.hidden));
  const letters = Math.max(3, name.length + extra);
  const fit = Math.max(8, (width - 14) / (0.6 * letters));
  const size = Math.max(8, Math.min(30, 0.3 * laneHeight, fit));
  return Math.max(8, 2 * Math.floor(size / 2));
}

export function slotFontSize(labelSize: number): number {
  return Math.round(labelSize * 0.72);
}

export function noteFontSize(labelSize: number): number {
  return Math.round(labelSize * 0.68);
}

/** Whether the slot line must use the short form to fit `width`. */
export function slotNeedsShort(longForm: string, labelSize: number, width: number): boolean {
  return width < 0.72 * labelSize * 0.62 * longForm.length + 14;
}

export function slotLineShown(isCueClip: boolean, laneHeight: number): boolean {
  return isCueClip && laneHeight >= 30;
}

export function noteLineShown(laneHeight: number, width: number): boolean {
  return laneHeight >= 46 && width > 40;
}

/** How far a sticky label moves right so it stays at the view's left edge (`viewLeft`). */
export function stickyShift(left: number, width: number, viewLeft: number): number {
  return Math.max(0, Math.min(viewLeft - left, width - STICKY_TAIL_PX));
}
