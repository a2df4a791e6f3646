// One folder (a show with its own timeline): open it, rename it in place, recolour, collapse,
// duplicate or delete it, drag it by its grip, and set the timecode at which it starts.

import {
  memo,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { Icon } from '../dialogs/Icon';
import { useT } from '../i18n';
import { colorToHex } from '../model/color';
import { formatTc, parseTc } from '../model/timecode';
import type { Folder, FolderId } from '../model/types';
import { useFitFontSize } from '../pointer';
import { tintStyle } from './CueCard';

export interface FolderRowHandlers {
  activate(id: FolderId): void;
  rename(id: FolderId, name: string): void;
  recolor(id: FolderId, color: string): void;
  setOffset(id: FolderId, frames: number): void;
  toggle(id: FolderId): void;
  duplicate(id: FolderId): void;
  remove(id: FolderId): void;
  menu(event: ReactMouseEvent, folder: Folder): void;
  grip(event: ReactPointerEvent, folder: Folder): void;
}

export interface FolderRowProps {
  folder: Folder;
  active: boolean;
  playing: boolean;
  dragging: boolean;
  /** How many of its cues exist. */
  count: number;
  canDelete: boolean;
  fps: number;
  handlers: FolderRowHandlers;
}

const stop = (event: { stopPropagation(): void }) => event.stopPropagation();

/** The folder's start as HH:MM:SS:FF; typed times are read back when the field is left. */
function OffsetField({ folder, fps, onCommit }: { folder: Folder; fps: number; onCommit: (frames: number) => void }) {
  const t = useT();
  const shown = formatTc(folder.offsetFrames, fps);
  const [text, setText] = useState(shown);
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setText(shown);
  }, [shown, editing]);
  const ref = useRef<HTMLInputElement>(null);
  const size = useFitFontSize(ref, text, 22, 10);
  const commit = () => {
    setEditing(false);
    onCommit(parseTc(text, fps));
    setText(shown);
  };
  return (
    <label className="folder-offset" title={t('cueList.offsetTitle')} onPointerDown={stop} onClick={stop}>
      <span className="folder-offset-label">{t('cueList.offset')}</span>
      <input
        ref={ref}
        className={folder.offsetFrames > 0 ? 'folder-offset-input set' : 'folder-offset-input'}
        data-testid="folder-offset"
        value={text}
        spellCheck={false}
        style={{ fontSize: size }}
        onFocus={() => setEditing(true)}
        onChange={(event) => setText(event.target.value)}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === 'Enter') event.currentTarget.blur();
        }}
      />
    </label>
  );
}

export const FolderRow = memo(function FolderRow({
  folder,
  active,
  playing,
  dragging,
  count,
  canDelete,
  fps,
  handlers,
}: FolderRowProps) {
  const t = useT();
  const [naming, setNaming] = useState(false);
  const cancelled = useRef(false);

  const classes = ['folder-row'];
  if (active) classes.push('active');
  if (playing) classes.push('playing');
  if (dragging) classes.push('dragging');

  const endNaming = (value: string) => {
    setNaming(false);
    if (cancelled.current) return;
    handlers.rename(folder.id, value.trim() || folder.name);
  };
  const nameKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') event.currentTarget.blur();
    else if (event.key === 'Escape') {
      cancelled.current = true;
      event.currentTarget.blur();
    }
  };

  return (
    <div
      className={classes.join(' ')}
      data-testid="folder-row"
      data-folder-id={folder.id}
      title={t('cueList.folderRowTitle')}
      style={tintStyle(folder.color, false)}
      onClick={() => handlers.activate(folder.id)}
      onDoubleClick={() => {
        cancelled.current = false;
        setNaming(true);
      }}
      onContextMenu={(event) => handlers.menu(event, folder)}
    >
      <div className="folder-line">
        <span
          className="folder-grip"
          data-testid="folder-grip"
          onPointerDown={(event) => handlers.grip(event, folder)}
          onClick={stop}
        >
          ⋮⋮
        </span>
        <button
          type="button"
          className="btn ghost sm folder-toggle"
          title={t(folder.collapsed ? 'cueList.expand' : 'cueList.collapse')}
          aria-label={t(folder.collapsed ? 'cueList.expand' : 'cueList.collapse')}
          onClick={(event) => {
            stop(event);
            handlers.toggle(folder.id);
          }}
        >
          {folder.collapsed ? '▸' : '▾'}
        </button>
        <Icon name="folder" size={14} style={{ color: folder.color || 'var(--orange)', flex: 'none' }} />
        {naming ? (
          <input
            className="folder-name-input"
            data-testid="folder-name-input"
            defaultValue={folder.name}
            autoFocus
            onClick={stop}
            onDoubleClick={stop}
            onBlur={(event) => endNaming(event.currentTarget.value)}
            onKeyDown={nameKey}
          />
        ) : (
          <span className="folder-name" title={folder.name}>
            {folder.name}
          </span>
        )}
        <input
          type="color"
          className="folder-color"
          title={t('cueList.folderColor')}
          aria-label={t('cueList.folderColor')}
          value={colorToHex(folder.color)}
          onClick={stop}
          onChange={(event) => handlers.recolor(folder.id, event.target.value)}
        />
        <span className="folder-count">{count}</span>
      </div>
      {/* The name keeps the first line with its colour and count; the buttons share the offset's. */}
      <div className="folder-line folder-tools">
        <OffsetField folder={folder} fps={fps} onCommit={(frames) => handlers.setOffset(folder.id, frames)} />
        <button
          type="button"
          className="btn ghost sm"
          title={t('cueList.duplicateFolderTitle')}
          aria-label={t('cueList.duplicateFolderTitle')}
          onClick={(event) => {
            stop(event);
            handlers.duplicate(folder.id);
          }}
        >
          <Icon name="copy" size={13} />
        </button>
        {canDelete && (
          <button
            type="button"
            className="btn ghost sm"
            title={t('cueList.deleteFolder')}
            aria-label={t('cueList.deleteFolder')}
            onClick={(event) => {
              stop(event);
              handlers.remove(folder.id);
            }}
          >
            <Icon name="trash" size={13} />
          </button>
        )}
      </div>
    </div>
  );
});
