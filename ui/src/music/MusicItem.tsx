// One song of the library: swatch, name (renamed in place on a double-click), length and size,
// its peaks in miniature, the notes button and the remove button. Presses, drags and menus are
// handed to the library, which knows the selection.

import {
  memo,
  useEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { Icon } from '../dialogs/Icon';
import { useT } from '../i18n';
import type { Song } from '../model/types';
import { formatSongTime } from '../notes/noteTime';
import { sizeMb } from './librarySearch';

export const MINI_PEAKS_W = 56;
export const MINI_PEAKS_H = 26;
const MINI_PEAKS_COLOR = 'rgba(220, 235, 255, 0.92)';

/** The song's peak list as a small drawing: one vertical line per peak, centred on the middle. */
export const MiniPeaks = memo(function MiniPeaks({ peaks }: { peaks: readonly number[] }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    const ctx = element?.getContext('2d');
    if (!element || !ctx) return;
    const dpr = Math.max(1, window.devicePixelRatio || 1);
    element.width = Math.round(MINI_PEAKS_W * dpr);
    element.height = Math.round(MINI_PEAKS_H * dpr);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, MINI_PEAKS_W, MINI_PEAKS_H);
    const n = peaks.length;
    if (n === 0) return;
    const mid = MINI_PEAKS_H / 2;
    ctx.strokeStyle = MINI_PEAKS_COLOR;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let i = 0; i < n; i += 1) {
      const peak = Number(peaks[i]);
      const v = Number.isFinite(peak) ? Math.min(1, Math.max(0, peak)) : 0;
      const x = (i * MINI_PEAKS_W) / n;
      ctx.moveTo(x, mid - mid * v);
      ctx.lineTo(x, mid + mid * v);
    }
    ctx.stroke();
  }, [peaks]);
  return (
    <canvas
      ref={canvas}
      className="music-peaks"
      data-testid="music-peaks"
      width={MINI_PEAKS_W}
      height={MINI_PEAKS_H}
      style={{ width: MINI_PEAKS_W, height: MINI_PEAKS_H }}
    />
  );
});

export interface MusicItemHandlers {
  press(event: ReactPointerEvent, song: Song): void;
  menu(event: ReactMouseEvent, song: Song): void;
  rename(song: Song, name: string): void;
  notes(song: Song): void;
  remove(song: Song): void;
}

export interface MusicItemProps {
  song: Song;
  selected: boolean;
  handlers: MusicItemHandlers;
}

/** Note blocks plus their items. */
export function noteCount(song: Pick<Song, 'notes'>): number {
  let n = 0;
  for (const block of song.notes ?? []) n += 1 + (block.children?.length ?? 0);
  return n;
}

export const MusicItem = memo(function MusicItem({ song, selected, handlers }: MusicItemProps) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const cancelled = useRef(false);
  const notes = noteCount(song);
  const color = typeof song.color === 'string' && song.color !== '' ? song.color : undefined;

  const startRename = () => {
    cancelled.current = false;
    setDraft(song.name);
    setEditing(true);
  };
  const finishRename = () => {
    setEditing(false);
    if (cancelled.current) return;
    // An empty field keeps the old name.
    handlers.rename(song, draft.trim() === '' ? song.name : draft);
  };

  return (
    <div
      className={selected ? 'music-item selected' : 'music-item'}
      data-testid="music-item"
      data-music-id={song.id}
      title={t('music.itemHint')}
      onPointerDown={(event) => {
        if (!editing) handlers.press(event, song);
      }}
      onDoubleClick={() => {
        if (!editing) startRename();
      }}
      onContextMenu={(event) => handlers.menu(event, song)}
    >
      <span className="music-swatch" title={t('music.swatchHint')} style={color ? { background: color } : undefined} />
      <span className="music-text">
        {editing ? (
          <input
            className="music-rename"
            data-testid="music-rename"
            autoFocus
            value={draft}
            spellCheck={false}
            onChange={(event) => setDraft(event.target.value)}
            onPointerDown={(event) => event.stopPropagation()}
            onFocus={(event) => event.target.select()}
            onBlur={finishRename}
            onKeyDown={(event) => {
              event.stopPropagation();
              if (event.key === 'Enter') {
                event.preventDefault();
                event.currentTarget.blur();
              } else if (event.key === 'Escape') {
                event.preventDefault();
                cancelled.current = true;
                event.currentTarget.blur();
              }
            }}
          />
        ) : (
          <span className="music-name" data-testid="music-name" title={song.name}>
            {song.name}
          </span>
        )}
        {/* Two pieces that may stand one above the other where the row is narrow. */}
        <span className="music-meta" data-testid="music-meta">
          <span>{formatSongTime(song.duration)} ·</span> <span>{t('music.sizeMb', { size: sizeMb(song.size) })}</span>
        </span>
      </span>
      <MiniPeaks peaks={song.peaks ?? []} />
      <button
        type="button"
        className={notes > 0 ? 'btn ghost sm music-notes has-notes' : 'btn ghost sm music-notes'}
        data-testid="music-notes"
        onPointerDown={(event) => event.stopPropagation()}
        onClick={() => handlers.notes(song)}
      >
        {t('notes.open')}
        {notes > 0 ? <span className="music-notes-count">{notes}</span> : null}
      </button>
      <button
        type="button"
        className="btn ghost sm music-remove"
        data-testid="music-remove"
        title={t('music.remove')}
        aria-label={t('music.remove')}
        onPointerDown={(event) => event.stopPropagation()}
        onClick={() => handlers.remove(song)}
      >
        <Icon name="trash" size={13} />
      </button>
    </div>
  );
});
