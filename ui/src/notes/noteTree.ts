// Edits of a song's note tree as pure functions: each returns a new block list for `setMusicNotes`
// and leaves the given one untouched. An id that names nothing leaves the list as it was.

import type { SongNoteBlock, SongNoteItem } from '../model/types';

/** Which entry of the tree: a block, or an item of a block. */
export interface NoteRef {
  blockId: string;
  itemId: string | null;
}

export function noteCount(blocks: readonly SongNoteBlock[]): number {
  return blocks.reduce((n, b) => n + 1 + b.children.length, 0);
}

export function appendBlock(blocks: readonly SongNoteBlock[], id: string): SongNoteBlock[] {
  return [...blocks, { id, text: '', t: null, children: [] }];
}

export function appendItem(blocks: readonly SongNoteBlock[], blockId: string, id: string): SongNoteBlock[] {
  const item: SongNoteItem = { id, text: '', t: null };
  return blocks.map((b) => (b.id === blockId ? { ...b, children: [...b.children, item] } : b));
}

export function removeEntry(blocks: readonly SongNoteBlock[], ref: NoteRef): SongNoteBlock[] {
  if (ref.itemId === null) return blocks.filter((b) => b.id !== ref.blockId);
  return blocks.map((b) => (b.id === ref.blockId ? { ...b, children: b.children.filter((i) => i.id !== ref.itemId) } : b));
}

export function patchEntry(
  blocks: readonly SongNoteBlock[],
  ref: NoteRef,
  patch: Partial<Pick<SongNoteItem, 'text' | 't'>>,
): SongNoteBlock[] {
  return blocks.map((b) => {
    if (b.id !== ref.blockId) return b;
    if (ref.itemId === null) return { ...b, ...patch };
    return { ...b, children: b.children.map((i) => (i.id === ref.itemId ? { ...i, ...patch } : i)) };
  });
}

