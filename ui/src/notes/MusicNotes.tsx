// A song's notes as a diagram, in a movable modal window. Opened from any view through the store.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Modal } from '../dialogs/widgets';
import { useT } from '../i18n';
import type { SongNoteBlock } from '../model/types';
import { useStore } from '../store/useStore';
import { installKeyGuard } from './keyGuard';
import { NotesTree } from './NotesTree';
import { noteCount, patchEntry, type NoteRef } from './noteTree';
import './notes.css';

const MESSAGE_MS = 2500;
const NO_BLOCKS: SongNoteBlock[] = [];

export function MusicNotes() {
  const song = useStore((s) => (s.musicNotesFor === null ? undefined : s.musicLibrary.find((m) => m.id === s.musicNotesFor)));
  if (!song) return null;
  return <NotesWindow key={song.id} songId={song.id} name={song.name} blocks={song.notes ?? NO_BLOCKS} />;
}

function NotesWindow({ songId, name, blocks }: { songId: string; name: string; blocks: SongNoteBlock[] }) {
  const t = useT();
  const [message, setMessage] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const close = useCallback(() => useStore.getState().closeMusicNotes(), []);

  useEffect(() => installKeyGuard(window, { escapeFromText: false, blockSpaceAndBackspace: true }, close), [close]);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const show = (text: string): void => {
    if (timer.current !== null) clearTimeout(timer.current);
    setMessage(text);
    timer.current = setTimeout(() => {
      timer.current = null;
      setMessage('');
    }, MESSAGE_MS);
  };

  // Edits apply to the store's latest list, not the rendered one, so a text written back on blur
  // and the click that caused the blur cannot undo each other.
  const edit = (change: (blocks: SongNoteBlock[]) => SongNoteBlock[]): void => {
    const store = useStore.getState();
    const latest = store.musicLibrary.find((m) => m.id === songId)?.notes ?? NO_BLOCKS;
    store.setMusicNotes(songId, change(latest));
  };

  const pin = (ref: NoteRef): void => {
    const seconds = useStore.getState().songTimeAtPlayhead(songId);
    if (seconds === null) show(t('notes.noClipUnderPlayhead'));
    else edit((latest) => patchEntry(latest, ref, { t: seconds }));
  };

  const seek = (seconds: number): void => {
    if (useStore.getState().seekToSongTime(songId, seconds)) return;
    show(t(useStore.getState().ltc.reading ? 'notes.ltcDrives' : 'notes.notOnTimeline'));
  };

  return (
    <Modal
      title={t('notes.title', { name })}
      onClose={close}
      className="notes-dialog"
      footer={
        <>
          <span className="notes-message" data-testid="notes-message" role="status">
            {message}
          </span>
          <span className="muted" data-testid="notes-count">
            {t('notes.count', { n: noteCount(blocks) })}
          </span>
          <button type="button" className="btn primary" data-testid="notes-close" onClick={close}>
            {t('notes.close')}
          </button>
        </>
      }
    >
      <div data-testid="notes-dialog">
        <p className="muted notes-help">{t('notes.help')}</p>
        <NotesTree name={name} blocks={blocks} onEdit={edit} onPin={pin} onSeek={seek} />
      </div>
    </Modal>
  );
}
