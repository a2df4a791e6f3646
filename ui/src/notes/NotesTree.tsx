// The song's notes as a diagram: the song at the root, its blocks in a row under it, each block's
// items hanging below. Every change goes to the store as a whole new block list.

import { useT } from '../i18n';
import { shortId } from '../model/ids';
import type { SongNoteBlock, SongNoteItem } from '../model/types';
import { NoteText } from './NoteText';
import { formatNoteTime } from './noteTime';
import { appendBlock, appendItem, patchEntry, removeEntry, type NoteRef } from './noteTree';

export interface NotesTreeProps {
  name: string;
  blocks: SongNoteBlock[];
  /** Applies an edit to the song's latest block list. */
  onEdit: (edit: (blocks: SongNoteBlock[]) => SongNoteBlock[]) => void;
  /** Pins the entry to the playhead. */
  onPin: (ref: NoteRef) => void;
  /** Moves the playhead to a pinned time. */
  onSeek: (seconds: number) => void;
}

interface EntryProps {
  entry: SongNoteItem;
  at: NoteRef;
  tree: NotesTreeProps;
}

function TimeChip({ entry, at, tree }: EntryProps) {
  const t = useT();
  if (entry.t === null) return null;
  const seconds = entry.t;
  return (
    <span className="note-chip">
      <button type="button" className="note-chip-time" data-testid="notes-time" title={t('notes.timeHint')} onClick={() => tree.onSeek(seconds)}>
        {`⏱ ${formatNoteTime(seconds)}`}
      </button>
      <button
        type="button"
        className="note-chip-clear"
        data-testid="notes-clear-time"
        title={t('notes.clearTime')}
        onClick={() => tree.onEdit((blocks) => patchEntry(blocks, at, { t: null }))}
      >
        ×
      </button>
    </span>
  );
}

function EntryTools({ at, tree }: { at: NoteRef; tree: NotesTreeProps }) {
  const t = useT();
  return (
    <>
      <button type="button" className="note-tool" data-testid="notes-pin" title={t('notes.pinHint')} onClick={() => tree.onPin(at)}>
        ⏱
      </button>
      <button
        type="button"
        className="note-tool danger"
        data-testid="notes-delete"
        title={t('notes.delete')}
        onClick={() => tree.onEdit((blocks) => removeEntry(blocks, at))}
      >
        ×
      </button>
    </>
  );
}

function ItemNode({ entry, at, tree }: EntryProps) {
  const t = useT();
  return (
    <div className="note-item" data-testid="notes-item" data-id={entry.id}>
      <NoteText
        text={entry.text}
        placeholder={t('notes.itemPlaceholder')}
        multiline
        testid="notes-item-text"
        onCommit={(text) => tree.onEdit((blocks) => patchEntry(blocks, at, { text }))}
      />
      <div className="note-row">
        <TimeChip entry={entry} at={at} tree={tree} />
        <span className="note-tools">
          <EntryTools at={at} tree={tree} />
        </span>
      </div>
    </div>
  );
}

function BlockColumn({ block, tree }: { block: SongNoteBlock; tree: NotesTreeProps }) {
  const t = useT();
  const at: NoteRef = { blockId: block.id, itemId: null };
  const addItem = () => tree.onEdit((blocks) => appendItem(blocks, block.id, shortId()));
  return (
    <div className="note-column" data-testid="notes-block" data-id={block.id}>
      <div className="note-block">
        <NoteText
          text={block.text}
          placeholder={t('notes.blockPlaceholder')}
          multiline={false}
          testid="notes-block-text"
          onCommit={(text) => tree.onEdit((blocks) => patchEntry(blocks, at, { text }))}
        />
        <div className="note-row">
          <TimeChip entry={block} at={at} tree={tree} />
          <span className="note-tools">
            <button type="button" className="note-tool" data-testid="notes-add-item-tool" title={t('notes.addItem')} onClick={addItem}>
              +
            </button>
            <EntryTools at={at} tree={tree} />
          </span>
        </div>
      </div>
      <div className="note-items">
        {block.children.map((item) => (
          <ItemNode key={item.id} entry={item} at={{ blockId: block.id, itemId: item.id }} tree={tree} />
        ))}
        <button type="button" className="btn sm ghost note-add-item" data-testid="notes-add-item" onClick={addItem}>
          {`+ ${t('notes.addItem')}`}
        </button>
      </div>
    </div>
  );
}

export function NotesTree(tree: NotesTreeProps) {
  const t = useT();
  const addBlock = () => tree.onEdit((blocks) => appendBlock(blocks, shortId()));
  return (
    <div className="notes-tree" data-testid="notes-tree">
      <div className="notes-root">
        <span className="notes-root-name">{tree.name}</span>
        <button type="button" className="note-tool" data-testid="notes-root-add" title={t('notes.addBlock')} onClick={addBlock}>
          +
        </button>
      </div>
      {tree.blocks.length === 0 ? (
        <div className="notes-empty">
          <button type="button" className="btn primary" data-testid="notes-add-first" onClick={addBlock}>
            {`+ ${t('notes.addBlock')}`}
          </button>
          <p className="muted">{t('notes.emptyHint')}</p>
        </div>
      ) : (
        <div className="notes-blocks">
          {tree.blocks.map((block) => (
            <BlockColumn key={block.id} block={block} tree={tree} />
          ))}
        </div>
      )}
    </div>
  );
}
