// The properties a lane gives each of its clips.

import type { Clip, Cue, Track, TrackKind } from '../../model/types';

export interface TimelineClipProps {
  clip: Clip;
  /** The clip's cue; null for music clips and clips whose cue is gone. */
  cue: Cue | null;
  /** The store's selected clip. */
  selected: boolean;
  /** A member of the clip selection. */
  multiSelected: boolean;
  /** Project fps, rounded to a whole number. */
  fps: number;
  /** Transport running (audio lanes only; false elsewhere so other clips do not re-render). */
  running: boolean;
  /** The playing folder (audio lanes only; null elsewhere). */
  playingFolderId: string | null;
  scissorMode: boolean;
  /** Keep the label visible at the view's left edge. */
  stick: boolean;
  laneKind: TrackKind;
  laneLocked: boolean;
  /** Pixels per frame. */
  zoom: number;
  /** Lane height in pixels (40 when absent). */
  laneHeight?: number;
  /** A cue or song drag runs: the clip lets the pointer through to the lanes. */
  dragging: boolean;
  /** The lane under a client y, or null. */
  laneAt: (clientY: number) => Track | null;
  /** The lanes of the folder in order, as they are now. */
  lanes: () => readonly Track[];
}
