// Flags at the times of a song's notes inside its music clip. A press on a flag never starts a
// clip drag; a click opens the song's notes.

import { useMemo, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import type { SongNoteBlock } from '../../model/types';
import { useStore } from '../../store';
import { noteMarks } from './wave';

export interface NoteMarksProps {
  musicId: string;
  notes: readonly SongNoteBlock[] | undefined;
  offset: number;
  fps: number;
  zoom: number;
  width: number;
}

const keepFromClip = (event: ReactPointerEvent<HTMLElement>) => event.stopPropagation();

export function NoteMarks({ musicId, notes, offset, fps, zoom, width }: NoteMarksProps) {
  const marks = useMemo(() => noteMarks(notes, offset, fps, zoom, width), [notes, offset, fps, zoom, width]);
  if (marks.length === 0) return null;
  const open = (event: ReactMouseEvent<HTMLElement>) => {
    event.stopPropagation();
    useStore.getState().openMusicNotes(musicId);
  };
  return (
    <div className="note-marks">
      {marks.map((mark, i) => (
        <div key={i} className={`note-mark ${mark.kind}`} style={{ left: mark.x }}>
          <div
            className="note-flag"
            data-testid="note-flag"
            title={mark.text}
            style={{ maxWidth: mark.maxWidth }}
            onPointerDown={keepFromClip}
            onClick={open}
            onDoubleClick={(event) => event.stopPropagation()}
          >
            {mark.label}
          </div>
        </div>
      ))}
    </div>
  );
}
