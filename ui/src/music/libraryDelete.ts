// Deleting songs from the library. Songs no clip uses go at once; songs with clips on a timeline
// take those clips with them, so the operator is asked first.

import { askConfirm } from '../dialogs/queue';
import { t } from '../i18n';
import type { ClipMap, SongId } from '../model/types';
import type { Store } from '../store/types';

/** The music clips of every folder that play one of `ids`. */
export function clipsUsingSongs(clips: ClipMap, ids: readonly SongId[]): number {
  const wanted = new Set(ids);
  let count = 0;
  for (const clip of Object.values(clips)) if (clip.isMusic && clip.musicId && wanted.has(clip.musicId)) count += 1;
  return count;
}

type DeleteStore = Pick<Store, 'clips' | 'removeMusic' | 'setSelectedMusicIds' | 'deleteSelectedMusic'>;

export interface DeleteDeps {
  store(): DeleteStore;
  confirm(title: string, message: string, yes: string, no: string): Promise<boolean>;
}

const pageDeps = (store: () => DeleteStore): DeleteDeps => ({
  store,
  confirm: (title, message, yes, no) => askConfirm(title, message, yes, no, true),
});

/** Deletes the songs `ids` (asking first when clips use them); resolves to whether they went. */
export async function confirmDeleteMusic(ids: readonly SongId[], deps: DeleteDeps | (() => DeleteStore)): Promise<boolean> {
  const d = typeof deps === 'function' ? pageDeps(deps) : deps;
  const songs = [...new Set(ids)];
  if (songs.length === 0) return false;
  const n = clipsUsingSongs(d.store().clips, songs);
  if (n > 0) {
    const message =
      songs.length > 1 ? t('music.deleteConfirmMsgMany', { count: songs.length, n }) : t('music.deleteConfirmMsgOne', { n });
    if (!(await d.confirm(t('music.deleteConfirmTitle'), message, t('music.delete'), t('music.cancel')))) return false;
  }
  const store = d.store();
  if (songs.length === 1) {
    store.removeMusic(songs[0]);
  } else {
    store.setSelectedMusicIds(songs);
    store.deleteSelectedMusic();
  }
  return true;
}
