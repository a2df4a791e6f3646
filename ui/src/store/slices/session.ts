// The document generation: raised by every load that replaces the show without counting as an
// edit (a new show, an opened file, a restored session, a show received from another machine).
// Such a replacement can leave the edit count, the path and the dirty mark as they were (New on
// a clean untitled show), so the session mirror compares this number too.

export interface SessionSlice {
  documentGeneration: number;
}

export function createSessionSlice(): SessionSlice {
  return { documentGeneration: 0 };
}
