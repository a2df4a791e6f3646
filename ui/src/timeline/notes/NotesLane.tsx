// The notes lane: the folder's song notes as columns hanging from stems at the frames their
// times fall on. Blocks and items are added, edited in place, dragged in time, pinned and
// deleted here; every change is a store action, the lane keeps only a drag and a hint.

import {
  memo,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { useT } from '../../i18n';
import { clipsOfFolder, folderPlayhead } from '../../model/helpers';
import type { NoteLaneEdit, SongNoteBlock, SongNoteItem } from '../../model/types';
import { formatSongTime } from '../../notes/noteTime';
import { showContextMenu } from '../../pointer';
import { useStore } from '../../store/useStore';
import type { Range } from '../geometry';
import {
  activeEntryKey,
  COLUMN_W,
  dropFrame,
  entriesInView,
  LOOSE_STEM,
  noteTimeAt,
  type NoteBlockEntry,
  type NotesLayout,
  type SongAt,
} from './layout';
import './notes.css';

/** Pixels sideways before a press on a block head becomes a drag. */
const DRAG_START_PX = 4;
const HINT_MS = 2500;

export interface NotesLaneProps {
  layout: NotesLayout;
  height: number;
  folded: boolean;
  range: Range;
  folderId: string;
  zoom: number;
  fps: number;
  songAt: (frame: number) => SongAt | null;
}

interface Drag {
  key: string;
  frame: number;
  snapped: boolean;
}

const store = () => useStore.getState();

function currentBlock(musicId: string, blockId: string): SongNoteBlock | undefined {
  return store()
    .musicLibrary.find((song) => song.id === musicId)
    ?.notes?.find((block) => block.id === blockId);
}

function sameEdit(a: NoteLaneEdit | null, b: NoteLaneEdit): boolean {
  return !!a && a.musicId === b.musicId && a.blockId === b.blockId && (a.itemId ?? null) === (b.itemId ?? null);
}

/** Ends an in-place edit: `text` is the trimmed text, or null when cancelled. */
function endEdit(target: NoteLaneEdit, text: string | null): void {
  const s = store();
  if (sameEdit(s.noteLaneEdit, target)) s.setNoteLaneEdit(null);
  const { musicId, blockId, itemId } = target;
  const block = currentBlock(musicId, blockId);
  if (!block) return;
  if (itemId) {
    const item = block.children.find((i) => i.id === itemId);
    if (!item) return;
    if (text === null) {
      if (!item.text.trim()) s.removeMusicNote(musicId, blockId, itemId);
    } else if (!text) s.removeMusicNote(musicId, blockId, itemId);
    else if (text !== item.text) s.updateMusicNote(musicId, blockId, itemId, { text });
    return;
  }
  const empty = block.children.length === 0;
  if (text === null) {
    if (!block.text.trim() && empty) s.removeMusicNote(musicId, blockId, null);
  } else if (!text && empty) s.removeMusicNote(musicId, blockId, null);
  else if (text !== block.text) s.updateMusicNote(musicId, blockId, null, { text });
}

function seekFrame(frame: number): void {
  const s = store();
  const transport = s._transport;
  if (transport && typeof transport.seek === 'function') transport.seek(frame);
  else s.seekTo(frame);
}

export const NotesLane = memo(function NotesLane({ layout, height, folded, range, folderId, zoom, fps, songAt }: NotesLaneProps) {
  const t = useT();
  const edit = useStore((s) => s.noteLaneEdit);
  const ltcReading = useStore((s) => s.ltc.reading);
  const { entries } = layout;
  const activeKey = useStore((s) => activeEntryKey(entries, folderPlayhead(s, folderId)));
  const [drag, setDrag] = useState<Drag | null>(null);
  const [hint, setHint] = useState<{ x: number; y: number } | null>(null);
  const laneRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!hint) return;
    const timer = window.setTimeout(() => setHint(null), HINT_MS);
    return () => window.clearTimeout(timer);
  }, [hint]);

  // One block shows on every clip holding its time; the first of them hosts the editor.
  const editKey = edit ? (entries.find((e) => e.musicId === edit.musicId && e.block.id === edit.blockId)?.key ?? null) : null;
  const shown = folded ? [] : entriesInView(entries, range.x0, range.x1, (e) => e.key === editKey || e.key === drag?.key);

  const laneX = (clientX: number): number => clientX - (laneRef.current?.getBoundingClientRect().left ?? 0);
  const inColumn = (event: { target: EventTarget }): boolean => !!(event.target as Element).closest('.nl-col');

  const onLaneDoubleClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (folded || inColumn(event)) return;
    const box = laneRef.current?.getBoundingClientRect();
    const x = event.clientX - (box?.left ?? 0);
    const at = songAt(Math.max(0, Math.floor(x / zoom)));
    if (at) store().addMusicNoteAt(at.musicId, at.seconds);
    else setHint({ x, y: event.clientY - (box?.top ?? 0) });
  };

  const onLaneMenu = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (folded || inColumn(event)) return;
    const at = songAt(Math.max(0, Math.floor(laneX(event.clientX) / zoom)));
    showContextMenu(event, [
      at
        ? {
            label: t('noteslane.addHere', { tc: formatSongTime(at.seconds) }),
            testid: 'nl-menu-add-here',
            on: () => store().addMusicNoteAt(at.musicId, at.seconds),
          }
        : { label: t('noteslane.noSongHere'), disabled: true, testid: 'nl-menu-no-song' },
    ]);
  };

  const blockMenu = (event: ReactMouseEvent, entry: NoteBlockEntry) => {
    const { musicId, block } = entry;
    const playhead = folderPlayhead(store(), folderId);
    const onClip = playhead >= entry.clipStart && playhead < entry.clipEnd;
    showContextMenu(event, [
      {
        label: t('noteslane.editText'),
        testid: 'nl-menu-edit-text',
        on: () => store().setNoteLaneEdit({ musicId, blockId: block.id }),
      },
      { label: t('noteslane.addItem'), testid: 'nl-menu-add-item', on: () => store().addMusicNoteItem(musicId, block.id) },
      {
        label: t('noteslane.toPlayhead'),
        disabled: !onClip,
        testid: 'nl-menu-to-playhead',
        on: () => {
          const now = folderPlayhead(store(), folderId);
          store().updateMusicNote(musicId, block.id, null, { t: noteTimeAt(now, entry.clipStart, entry.audioOffset, fps) });
        },
      },
      entry.pinned && {
        label: t('noteslane.jump'),
        disabled: ltcReading,
        testid: 'nl-menu-jump',
        on: () => seekFrame(entry.frame as number),
      },
      { sep: true },
      { label: t('noteslane.edit'), testid: 'nl-menu-open', on: () => store().openMusicNotes(musicId) },
      {
        label: t('noteslane.deleteBlock'),
        danger: true,
        testid: 'nl-menu-delete-block',
        on: () => store().removeMusicNote(musicId, block.id, null),
      },
    ]);
  };

  const itemMenu = (event: ReactMouseEvent, entry: NoteBlockEntry, item: SongNoteItem) => {
    const { musicId, block } = entry;
    event.stopPropagation();
    showContextMenu(event, [
      {
        label: t('noteslane.editText'),
        testid: 'nl-menu-edit-text',
        on: () => store().setNoteLaneEdit({ musicId, blockId: block.id, itemId: item.id }),
      },
      { label: t('noteslane.addItem'), testid: 'nl-menu-add-item', on: () => store().addMusicNoteItem(musicId, block.id) },
      { sep: true },
      {
        label: t('noteslane.deleteItem'),
        danger: true,
        testid: 'nl-menu-delete-item',
        on: () => store().removeMusicNote(musicId, block.id, item.id),
      },
    ]);
  };

  // A block drag follows the pointer on the window until release; it has no cancel key.
  const startBlockDrag = (event: ReactPointerEvent, entry: NoteBlockEntry) => {
    if (event.button !== 0 || (event.target as Element).closest('button, input')) return;
    const s = store();
    const stem = entry.pinned ? entry.at : entry.at + LOOSE_STEM;
    const candidates = [folderPlayhead(s, folderId)];
    for (const clip of clipsOfFolder(s.clips, folderId)) {
      if (!clip.isMusic) candidates.push(clip.startFrame, clip.startFrame + clip.durationFrames);
    }
    const x0 = event.clientX;
    let latest: Drag | null = null;
    const move = (e: PointerEvent) => {
      const dx = e.clientX - x0;
      if (!latest && Math.abs(dx) <= DRAG_START_PX) return;
      latest = { key: entry.key, ...dropFrame((stem + dx) / zoom, candidates, zoom, entry.clipStart, entry.clipEnd) };
      setDrag(latest);
    };
    const stop = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      setDrag(null);
    };
    const up = () => {
      stop();
      if (!latest) return;
      store().updateMusicNote(entry.musicId, entry.block.id, null, {
        t: noteTimeAt(latest.frame, entry.clipStart, entry.audioOffset, fps),
      });
    };
    const cancel = () => stop();
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
  };

  return (
    <div
      className={`nl-lane${folded ? ' folded' : ''}`}
      data-testid="notes-lane"
      ref={laneRef}
      style={{ height }}
      onDoubleClick={onLaneDoubleClick}
      onContextMenu={onLaneMenu}
    >
      {shown.map((entry) => {
        const dragged = drag?.key === entry.key ? drag : null;
        const left = dragged ? dragged.frame * zoom : entry.left;
        const stemX = dragged || entry.pinned ? left : left + LOOSE_STEM;
        const editing = entry.key === editKey ? edit : null;
        const seconds = dragged ? noteTimeAt(dragged.frame, entry.clipStart, entry.audioOffset, fps) : entry.block.t;
        return (
          <NoteColumn
            key={entry.key}
            entry={entry}
            left={left}
            stemX={stemX}
            time={dragged || entry.pinned ? formatSongTime(seconds ?? 0) : null}
            active={entry.key === activeKey}
            dragged={!!dragged}
            snapped={!!dragged?.snapped}
            editItem={editing ? (editing.itemId ?? '') : null}
            onHeadPress={startBlockDrag}
            onBlockMenu={blockMenu}
            onItemMenu={itemMenu}
          />
        );
      })}
      {hint && (
        <div className="nl-hint" data-testid="notes-lane-hint" style={{ left: hint.x, top: hint.y }}>
          {t('noteslane.noSongHere')}
        </div>
      )}
    </div>
  );
});

interface NoteColumnProps {
  entry: NoteBlockEntry;
  left: number;
  stemX: number;
  /** The time shown in the head (m:ss), null for a loose block. */
  time: string | null;
  active: boolean;
  dragged: boolean;
  snapped: boolean;
  /** The edited part of this block: '' the block's text, an item id, or null. */
  editItem: string | null;
  onHeadPress: (event: ReactPointerEvent, entry: NoteBlockEntry) => void;
  onBlockMenu: (event: ReactMouseEvent, entry: NoteBlockEntry) => void;
  onItemMenu: (event: ReactMouseEvent, entry: NoteBlockEntry, item: SongNoteItem) => void;
}

function NoteColumn(props: NoteColumnProps) {
  const { entry, left, stemX, time, active, dragged, snapped, editItem, onHeadPress, onBlockMenu, onItemMenu } = props;
  const t = useT();
  const { block, musicId } = entry;
  const title = `${block.text || t('notes.blockPlaceholder')}${entry.pinned ? `  ⏱ ${time}` : ''}\n${t('noteslane.blockHint')}`;
  const editBlock = () => store().setNoteLaneEdit({ musicId, blockId: block.id });
  const items = block.children.slice(0, entry.itemsShown);
  const classes = ['nl-col', entry.pinned ? 'pinned' : 'loose']
    .concat(active ? ['active'] : [], dragged ? ['dragging'] : [], snapped ? ['snapped'] : [])
    .join(' ');
  return (
    <>
      <div className={`nl-stem${entry.row > 0 ? ' dashed' : ''}`} style={{ left: stemX, height: entry.top }} />
      <div
        className={classes}
        data-testid={`notes-block-${block.id}`}
        data-key={entry.key}
        style={{ left, top: entry.top, width: COLUMN_W }}
        onPointerDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onContextMenu={(e) => onBlockMenu(e, entry)}
      >
        <div
          className="nl-head"
          data-testid={`notes-head-${block.id}`}
          title={title}
          onPointerDown={(e) => editItem !== '' && onHeadPress(e, entry)}
          onDoubleClick={editBlock}
        >
          {editItem === '' ? (
            <NoteEdit key={`${block.id}:`} initial={block.text} onEnd={(text) => endEdit({ musicId, blockId: block.id }, text)} />
          ) : (
            <span className="nl-text">{block.text || '…'}</span>
          )}
          {time !== null && <span className="nl-time">{time}</span>}
          <button
            type="button"
            className="nl-tool"
            data-testid={`notes-add-item-${block.id}`}
            title={t('noteslane.addItem')}
            onClick={() => store().addMusicNoteItem(musicId, block.id)}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            +
          </button>
          <button
            type="button"
            className="nl-tool danger"
            data-testid={`notes-delete-${block.id}`}
            title={t('noteslane.deleteBlock')}
            onClick={() => store().removeMusicNote(musicId, block.id, null)}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            ×
          </button>
        </div>
        {items.map((item) => (
          <div
            key={item.id}
            className="nl-item"
            data-testid={`notes-item-${item.id}`}
            title={item.text}
            onDoubleClick={() => store().setNoteLaneEdit({ musicId, blockId: block.id, itemId: item.id })}
            onContextMenu={(e) => onItemMenu(e, entry, item)}
          >
            {editItem === item.id ? (
              <NoteEdit
                key={`${block.id}:${item.id}`}
                initial={item.text}
                onEnd={(text) => endEdit({ musicId, blockId: block.id, itemId: item.id }, text)}
              />
            ) : (
              <span className="nl-text">{item.text || '…'}</span>
            )}
          </div>
        ))}
        {entry.hiddenItems > 0 && (
          <div className="nl-more" data-testid={`notes-more-${block.id}`}>
            +{entry.hiddenItems}
          </div>
        )}
      </div>
    </>
  );
}

/**
 * The in-place text field, focused with its text selected. Enter or leaving it finishes with
 * the trimmed text, Escape cancels (null); only the first of these counts.
 */
function NoteEdit({ initial, onEnd }: { initial: string; onEnd: (text: string | null) => void }) {
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLInputElement>(null);
  const ended = useRef(false);
  useLayoutEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const end = (value: string | null) => {
    if (ended.current) return;
    ended.current = true;
    onEnd(value);
  };
  return (
    <input
      ref={ref}
      className="nl-edit"
      data-testid="notes-edit"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => end(text.trim())}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') {
          e.preventDefault();
          end(text.trim());
        } else if (e.key === 'Escape') {
          e.preventDefault();
          end(null);
        }
      }}
    />
  );
}
