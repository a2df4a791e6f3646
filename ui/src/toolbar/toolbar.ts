// The toolbar's arithmetic: cue stepping, the start offset field, and the two timeline size
// controls with their logarithmic zoom scale and wheel steps. Pure, so the numbers are tested
// without a page.

import { clipsOfFolder, parseTc, type ClipMap } from '../model';

export const ZOOM_MIN = 0.05;
export const ZOOM_MAX = 80;
export const LANE_H_MIN = 36;
export const LANE_H_MAX = 200;
/** The zoom slider's positions run 0..ZOOM_SLIDER_MAX. */
export const ZOOM_SLIDER_MAX = 1000;
/** Browsers report line-based wheel deltas (deltaMode 1) in lines; one line counts as 16 pixels. */
const WHEEL_LINE_PX = 16;
/** One wheel reading never zooms by more than this many pixels' worth. */
const WHEEL_ZOOM_LIMIT = 60;
const WHEEL_ZOOM_RATE = 0.0035;
const WHEEL_HEIGHT_RATE = 0.25;

const clamp = (value: number, low: number, high: number): number => Math.min(high, Math.max(low, value));

/** Zoom of a slider position: 0 is ZOOM_MIN, the top is ZOOM_MAX, evenly spaced in ratio. */
export function zoomFromSlider(position: number): number {
  const v = clamp(Number.isFinite(position) ? position : 0, 0, ZOOM_SLIDER_MAX);
  return clamp(ZOOM_MIN * Math.pow(ZOOM_MAX / ZOOM_MIN, v / ZOOM_SLIDER_MAX), ZOOM_MIN, ZOOM_MAX);
}

export function sliderFromZoom(zoom: number): number {
  const z = clamp(Number.isFinite(zoom) ? zoom : ZOOM_MIN, ZOOM_MIN, ZOOM_MAX);
  return Math.round((ZOOM_SLIDER_MAX * Math.log(z / ZOOM_MIN)) / Math.log(ZOOM_MAX / ZOOM_MIN));
}

/** A wheel's vertical delta in pixels, whatever unit the browser reported it in. */
export function wheelPixels(deltaY: number, deltaMode: number): number {
  const dy = Number.isFinite(deltaY) ? deltaY : 0;
  return deltaMode === 1 ? dy * WHEEL_LINE_PX : dy;
}

/** Zoom after one Ctrl/Cmd wheel reading over the zoom slider; wheeling down zooms out. */
export function wheelZoom(zoom: number, deltaY: number, deltaMode = 0): number {
  const dy = clamp(wheelPixels(deltaY, deltaMode), -WHEEL_ZOOM_LIMIT, WHEEL_ZOOM_LIMIT);
  return clamp(zoom * Math.exp(-dy * WHEEL_ZOOM_RATE), ZOOM_MIN, ZOOM_MAX);
}

/** Lane height after one Ctrl/Cmd wheel reading over the height slider. */
export function wheelLaneHeight(height: number, deltaY: number, deltaMode = 0): number {
  return clamp(height - wheelPixels(deltaY, deltaMode) * WHEEL_HEIGHT_RATE, LANE_H_MIN, LANE_H_MAX);
}

/** Start frames of the folder's visible clips, ascending. */
export function cueStarts(clips: ClipMap, folderId: string): number[] {
  return clipsOfFolder(clips, folderId)
    .filter((clip) => !clip.hidden)
    .map((clip) => clip.startFrame)
    .sort((a, b) => a - b);
}

/**
 * Where "previous cue" goes: the last start more than a frame before `current`, so a press just
 * after a cue's start goes to the cue before it; 0 when no start lies before.
 */
export function previousCueFrame(starts: readonly number[], current: number): number {
  let found = 0;
  for (const start of starts) if (start < current - 1) found = start;
  return found;
}

/** Where "next cue" goes: the first start more than a frame after `current`, or null (stay). */
export function nextCueFrame(starts: readonly number[], current: number): number | null {
  for (const start of starts) if (start > current + 1) return start;
  return null;
}

/** Frames of the text typed into OFFSET, read at the project's rounded frame rate. */
export function offsetFromText(text: string, fps: number): number {
  return Math.max(0, parseTc(text, Math.round(fps)));
}

/** The frame rates the FPS choice offers. */
export const FPS_CHOICES: readonly number[] = [24, 25, 29.97, 30];
