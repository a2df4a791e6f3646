// What a music clip shows under its label: the song's waveform (a canvas for a library song, bars
// from the clip's own peaks otherwise), the shading of the part already played, the flags of
// the song's notes, and a warning mark when its song cannot play.

import { memo, useMemo } from 'react';
import type { Clip } from '../../model/types';
import { useMusicFault } from '../../music/faults';
import { useStore } from '../../store';
import { ClipPlayedBar } from './ClipPlayedBar';
import { MusicWaveCanvas } from './MusicWaveCanvas';
import { NoteMarks } from './NoteMarks';
import { clipBarPeaks, peaksPath } from './wave';
import './music.css';

export interface MusicClipBodyProps {
  clip: Clip;
  /** Clip width and left in pixels. */
  width: number;
  left: number;
  laneHeight: number;
  zoom: number;
  fps: number;
}

function MusicBars({ clip, fps }: { clip: Clip; fps: number }) {
  const { startFrame, durationFrames, peaks, audioOffset, audioDuration } = clip;
  const path = useMemo(
    () => peaksPath(clipBarPeaks({ startFrame, durationFrames, peaks, audioOffset, audioDuration }, fps), 1000, 100, 2),
    [startFrame, durationFrames, peaks, audioOffset, audioDuration, fps],
  );
  return (
    <svg className="music-bars" data-testid="music-bars" viewBox="0 0 1000 100" preserveAspectRatio="none">
      <path d={path} />
    </svg>
  );
}

function MusicClipBodyView({ clip, width, left, laneHeight, zoom, fps }: MusicClipBodyProps) {
  const song = useStore((s) => (clip.musicId ? s.musicLibrary.find((entry) => entry.id === clip.musicId) : undefined));
  const offset = clip.audioOffset ?? 0;
  const waveHeight = Math.max(12, laneHeight - 2);
  const fault = useMusicFault(clip.id);
  return (
    <>
      {fault !== null && (
        <div className="music-fault" data-testid="music-fault" title={fault}>
          ⚠
        </div>
      )}
      <div className={fault !== null ? 'music-body faulty' : 'music-body'}>
        {song ? (
          <MusicWaveCanvas
            song={song}
            offset={offset}
            audioDuration={clip.audioDuration}
            peaks={clip.peaks}
            width={width}
            left={left}
            height={waveHeight}
            zoom={zoom}
            fps={fps}
          />
        ) : (
          <MusicBars clip={clip} fps={fps} />
        )}
        <ClipPlayedBar folderId={clip.folderId} startFrame={clip.startFrame} durationFrames={clip.durationFrames} />
      </div>
      {song && <NoteMarks musicId={song.id} notes={song.notes} offset={offset} fps={fps} zoom={zoom} width={width} />}
    </>
  );
}

export const MusicClipBody = memo(MusicClipBodyView);
