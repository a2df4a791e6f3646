// The music library panel: songs are imported from the file chooser or dropped from the
// desktop, found by the search field, selected, copied, reordered, renamed, deleted and dragged
// onto audio lanes. Every change goes through the store.

import {
  useMemo,
  useRef,
  useState,
  type DragEvent as ReactDragEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { Icon } from '../dialogs/Icon';
import { SelectionBar } from '../dialogs/SelectionBar';
import { SearchField } from '../dialogs/widgets';
import { RichText, useT } from '../i18n';
import type { Song } from '../model/types';
import { showContextMenu, startDrag, trackPointerDrag } from '../pointer';
import { useStore } from '../store/useStore';
import { confirmDeleteMusic } from './libraryDelete';
import { importSongFiles, pageImportDeps, useImporting } from './libraryImport';
import { matchingSongs } from './librarySearch';
import { MusicItem, type MusicItemHandlers } from './MusicItem';
import './music.css';

/** Pointer travel (|dx| + |dy|) after which a press on a song becomes a drag. */
const DRAG_START_PX = 5;
const CHOOSER_ACCEPT = 'audio/*,.mp3,.wav,.aac,.m4a,.flac,.ogg,.aiff,.aif';

const store = useStore.getState;

/** Imports files handed over by the chooser or the drop zone. */
function importFiles(files: readonly File[]): void {
  void importSongFiles(files, pageImportDeps((song) => store().addMusic(song)));
}

function deleteSongs(ids: readonly string[]): void {
  void confirmDeleteMusic(ids, store);
}

const carriesFiles = (event: ReactDragEvent): boolean => Array.from(event.dataTransfer?.types ?? []).includes('Files');

export function MusicLibrary() {
  const t = useT();
  const library = useStore((s) => s.musicLibrary);
  const selectedIds = useStore((s) => s.selectedMusicIds);
  const clipboard = useStore((s) => (s.musicClipboard?.length ?? 0) > 0);
  const importing = useImporting();
  const [search, setSearch] = useState('');
  const [dragOver, setDragOver] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  // dragenter and dragleave come for every child the files pass over: count them.
  const dragDepth = useRef(0);

  const shown = useMemo(() => matchingSongs(library, search), [library, search]);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const hasSelection = selectedIds.length > 0;

  const handlers = useMemo<MusicItemHandlers>(
    () => ({
      press(event: ReactPointerEvent, song: Song) {
        if (event.button !== 0) return;
        store().setFocusedPanel('music');
        if (event.ctrlKey || event.metaKey) {
          const ids = store().selectedMusicIds;
          store().setSelectedMusicIds(ids.includes(song.id) ? ids.filter((id) => id !== song.id) : [...ids, song.id]);
          return;
        }
        const x0 = event.clientX;
        const y0 = event.clientY;
        const stop = trackPointerDrag(
          (move) => {
            if (Math.abs(move.clientX - x0) + Math.abs(move.clientY - y0) <= DRAG_START_PX) return;
            stop();
            startDrag(move, {
              kind: 'music',
              musicId: song.id,
              name: song.name,
              duration: song.duration,
              peaks: song.peaks,
              url: song.url,
              dataUrl: song.dataUrl,
              mime: song.mime,
              color: typeof song.color === 'string' && song.color !== '' ? song.color : 'var(--neon-green)',
            });
          },
          () => undefined,
        );
      },
      menu(event: ReactMouseEvent, song: Song) {
        if (!store().selectedMusicIds.includes(song.id)) store().setSelectedMusicIds([song.id]);
        const hasClipboard = (store().musicClipboard?.length ?? 0) > 0;
        showContextMenu(event, [
          { label: t('notes.menu'), on: () => store().openMusicNotes(song.id), testid: 'music-menu-notes' },
          { sep: true },
          { label: t('music.copy'), on: () => store().copySelectedMusic(false), testid: 'music-menu-copy' },
          { label: t('music.cut'), on: () => store().copySelectedMusic(true), testid: 'music-menu-cut' },
          { label: t('music.paste'), on: () => store().pasteMusic(), disabled: !hasClipboard, testid: 'music-menu-paste' },
          { sep: true },
          { label: t('music.moveUp'), on: () => store().moveSelectedMusic(-1), testid: 'music-menu-up' },
          { label: t('music.moveDown'), on: () => store().moveSelectedMusic(1), testid: 'music-menu-down' },
          { sep: true },
          {
            label: t('music.delete'),
            danger: true,
            testid: 'music-menu-delete',
            on: () => {
              const ids = store().selectedMusicIds;
              deleteSongs(ids.length > 0 ? ids : [song.id]);
            },
          },
        ]);
      },
      rename: (song, name) => store().updateMusic(song.id, { name }),
      notes: (song) => store().openMusicNotes(song.id),
      remove: (song) => deleteSongs([song.id]),
    }),
    [t],
  );

  const dropHandlers = {
    onDragEnter(event: ReactDragEvent) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      dragDepth.current += 1;
      setDragOver(true);
    },
    onDragOver(event: ReactDragEvent) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    },
    onDragLeave(event: ReactDragEvent) {
      if (!carriesFiles(event)) return;
      dragDepth.current = Math.max(0, dragDepth.current - 1);
      if (dragDepth.current === 0) setDragOver(false);
    },
    onDrop(event: ReactDragEvent) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      dragDepth.current = 0;
      setDragOver(false);
      importFiles(Array.from(event.dataTransfer.files));
    },
  };

  const run = (action: () => void) => () => action();

  return (
    <div className="panel music-panel" data-testid="music-library">
      <div className="panel-head">
        <div className="panel-title">
          <span className="accent" />
          {t('music.title')}
        </div>
        <div className="panel-tools">
          {library.length > 1 && (
            <button
              type="button"
              className="btn sm"
              data-testid="music-sort"
              title={t('music.sortByNameHint')}
              onClick={run(() => store().sortMusicLibrary())}
            >
              {t('music.sortAz')}
            </button>
          )}
          <button
            type="button"
            className="btn sm"
            data-testid="music-add"
            disabled={importing}
            onClick={() => chooser.current?.click()}
          >
            <Icon name="plus" size={12} />
            {t('music.addMusic')}
          </button>
          <input
            ref={chooser}
            type="file"
            multiple
            hidden
            data-testid="music-file-input"
            accept={CHOOSER_ACCEPT}
            onChange={(event) => {
              const files = Array.from(event.target.files ?? []);
              // A fresh value lets the same file be chosen again.
              event.target.value = '';
              importFiles(files);
            }}
          />
        </div>
      </div>
      {hasSelection && (
        <SelectionBar
          className="music-sel-bar"
          testid="music-sel-bar"
          countClassName="music-sel-count"
          deleteTestid="music-sel-delete"
          hasSelection={hasSelection}
          canPaste={!!clipboard}
          texts="music"
          count={t('music.selectedCount', { n: selectedIds.length })}
          actions={{
            copy: () => store().copySelectedMusic(false),
            cut: () => store().copySelectedMusic(true),
            paste: () => store().pasteMusic(),
            move: (step) => store().moveSelectedMusic(step),
            delete: () => deleteSongs(store().selectedMusicIds),
            clear: () => store().clearMusicSelection(),
          }}
        />
      )}
      <div
        className={dragOver ? 'music-drop dragover' : importing ? 'music-drop busy' : 'music-drop'}
        data-testid="music-drop"
        {...dropHandlers}
      >
        {importing ? t('music.analyzing') : t('music.dropHint')}
      </div>
      <SearchField
        className="music-search"
        testid="music-search"
        value={search}
        placeholder={t('music.searchPlaceholder')}
        onChange={setSearch}
      />
      <div className="music-list" data-testid="music-list">
        {library.length === 0 ? (
          <RichText as="div" className="music-empty" text={t('music.empty')} />
        ) : shown.length === 0 ? (
          <div className="music-empty">{t('music.noMatch', { query: search.trim() })}</div>
        ) : (
          shown.map((song) => <MusicItem key={song.id} song={song} selected={selected.has(song.id)} handlers={handlers} />)
        )}
      </div>
    </div>
  );
}
