// One lane's content: the clips it keeps around the view, the hatched overlap markers, and in
// lean mode the canvas for its small clips. Memoised: a lane renders again only when its own
// clip list, a cue its clips show, the view's range or a shared view value changes.

import { memo, useMemo } from 'react';
import type { Clip, CueMap, Track } from '../model/types';
import { TimelineClip } from './clip/TimelineClip';
import {
  keptIndexedClips,
  LEAN_WIDTH_PX,
  overlapKeys,
  overlapMarkers,
  selectedPositions,
  startIndexOf,
  sticks,
  type Range,
} from './geometry';
import { draggingClipIds } from './laneShared';
import { LeanClipCanvas } from './LeanClipCanvas';

export interface TimelineLaneProps {
  track: Track;
  folderId: string;
  /** The lane's clips; the same array while they are unchanged. */
  clips: readonly Clip[];
  cues: CueMap;
  zoom: number;
  height: number;
  range: Range;
  lean: boolean;
  selectedClipId: string | null;
  selected: ReadonlySet<string>;
  scissorMode: boolean;
  fps: number;
  /** Transport state, given to audio lanes only (cue lanes do not depend on it). */
  running: boolean;
  playingFolderId: string | null;
  dragging: boolean;
  /** Audio files are dragged over this lane. */
  fileOver: boolean;
  laneAt: (clientY: number) => Track | null;
  lanes: () => readonly Track[];
}

/** Whether the lane's clips show the same cue records in both maps. */
export function sameCuesOfClips(clips: readonly Clip[], a: CueMap, b: CueMap): boolean {
  if (a === b) return true;
  for (const clip of clips) if (clip.cueId && a[clip.cueId] !== b[clip.cueId]) return false;
  return true;
}

/**
 * Props compared one by one, the cue map by the cues of the lane's clips only: a key typed into
 * a cue's name makes a new map, and every lane then rendered again (and in lean mode drew its
 * canvas again) for a cue none of its clips shows.
 */
export function sameLaneProps(a: TimelineLaneProps, b: TimelineLaneProps): boolean {
  const keys = Object.keys(b) as (keyof TimelineLaneProps)[];
  if (keys.length !== Object.keys(a).length) return false;
  for (const key of keys) {
    if (key === 'cues') {
      if (!sameCuesOfClips(b.clips, a.cues, b.cues)) return false;
    } else if (!Object.is(a[key], b[key])) return false;
  }
  return true;
}

export const TimelineLane = memo(function TimelineLane(props: TimelineLaneProps) {
  const { track, clips, zoom, height, range, lean, selectedClipId, selected, cues, fps } = props;
  const audio = track.kind === 'audio';
  const index = startIndexOf(clips);
  const selectedHere = useMemo(() => selectedPositions(index, selected), [index, selected]);
  const kept = useMemo(
    () => keptIndexedClips(index, selectedHere, { zoom, range, selectedClipId, selected, dragging: draggingClipIds }),
    [index, selectedHere, zoom, range, selectedClipId, selected],
  );
  const overlaps = useMemo(() => overlapMarkers(kept, zoom), [kept, zoom]);
  const overlapIds = useMemo(() => overlapKeys(overlaps), [overlaps]);
  const { full, small } = useMemo(() => {
    const full: Clip[] = [];
    const small: Clip[] = [];
    for (const clip of kept) {
      const narrow = Math.max(6, clip.durationFrames * zoom) < LEAN_WIDTH_PX;
      if (lean && narrow && clip.id !== selectedClipId && !selected.has(clip.id)) small.push(clip);
      else full.push(clip);
    }
    return { full, small };
  }, [kept, lean, zoom, selectedClipId, selected]);

  const musicLocked = audio && props.running && props.playingFolderId === props.folderId;
  const laneRunning = audio ? props.running : false;
  const lanePlaying = audio ? props.playingFolderId : null;

  return (
    <div
      className={`tl-lane ${track.kind}${track.locked ? ' locked' : ''}${props.fileOver ? ' filedrop' : ''}`}
      data-testid={`lane-${track.id}`}
      data-lane-id={track.id}
      style={{ height }}
    >
      {overlaps.map((o, i) => (
        <div
          key={overlapIds[i]}
          className="tl-overlap"
          style={{ left: o.start * zoom, width: Math.max(2, (o.end - o.start) * zoom) }}
        />
      ))}
      {small.length > 0 && (
        <LeanClipCanvas
          clips={small}
          cues={cues}
          zoom={zoom}
          height={height}
          range={range}
          locked={track.locked}
          drawnLocked={track.locked || (audio && props.running)}
          musicLocked={musicLocked}
          scissorMode={props.scissorMode}
          fps={fps}
          folderId={props.folderId}
        />
      )}
      {full.map((clip) => (
        <TimelineClip
          key={clip.id}
          clip={clip}
          cue={(clip.cueId && cues[clip.cueId]) || null}
          selected={clip.id === selectedClipId}
          multiSelected={selected.has(clip.id)}
          fps={fps}
          running={laneRunning}
          playingFolderId={lanePlaying}
          scissorMode={props.scissorMode}
          stick={sticks(clip, zoom, range.x0)}
          laneKind={track.kind}
          laneLocked={track.locked}
          zoom={zoom}
          laneHeight={height}
          dragging={props.dragging}
          laneAt={props.laneAt}
          lanes={props.lanes}
        />
      ))}
    </div>
  );
}, sameLaneProps);
TimelineLane.displayName = 'TimelineLane';
