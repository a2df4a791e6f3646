// What lands on a lane: cues from the cue list, songs from the music library, and audio files
// from the operating system. Placement rules (lane class, locked lanes) are checked here and
// again by the store actions.

import { importAudioFile, isAudioFile, type ImportedAudio } from '../audio';
import { errorText } from '../bridge';
import { showAlert } from '../dialogs/queue';
import { t } from '../i18n';
import { acceptsCueClips } from '../model/helpers';
import { entryOf } from '../model/maps';
import type { Track } from '../model/types';
import type { DragItem } from '../pointer';
import { threeSeconds } from '../store/shared';
import type { Store } from '../store/types';

type DropStore = Pick<Store, 'placeClip' | 'placeMusicClip' | 'clips' | 'fps'>;

/**
 * Places a dragged cue or song on `lane` at `frame` (not rounded; the store rounds). Several
 * cues go back to back in list order; a cue that cannot be placed leaves three seconds free.
 */
export function dropItem(item: DragItem, lane: Track, frame: number, store: () => DropStore): void {
  if (lane.locked) return;
  const at = Math.max(0, frame);
  if (item.kind === 'music') {
    if (lane.kind !== 'audio') return;
    store().placeMusicClip(item, lane.id, at);
    return;
  }
  if (item.kind !== 'cue' || !acceptsCueClips(lane)) return;
  const ids = Array.isArray(item.cueIds) && item.cueIds.length > 0 ? item.cueIds : item.cueId ? [item.cueId] : [];
  if (ids.length === 1) {
    store().placeClip(ids[0], lane.id, at);
    return;
  }
  let running = at;
  for (const cueId of ids) {
    const clipId = store().placeClip(cueId, lane.id, running);
    const placed = clipId ? entryOf(store().clips, clipId) : undefined;
    running = (placed ? placed.startFrame : Math.round(running)) + (placed ? placed.durationFrames : threeSeconds(store().fps));
  }
}

export interface AudioDropDeps {
  importFile(file: File): Promise<ImportedAudio>;
  alert(title: string, message: string): unknown;
}

const pageDeps: AudioDropDeps = {
  importFile: (file) => importAudioFile(file),
  alert: (title, message) => showAlert(title, message, 'error'),
};

/** The name a song gets from its file: the file name without its extension. */
export function songName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

/**
 * Imports the dropped audio files one after the other, adds each to the library and places it
 * on the lane (while the same folder is still shown), back to back from `frame`. A failing
 * file is reported and the next one follows.
 */
export async function dropAudioFiles(
  files: readonly File[],
  laneId: string,
  frame: number,
  store: () => Store,
  deps: AudioDropDeps = pageDeps,
): Promise<void> {
  const folderId = store().activeFolderId;
  let at = Math.max(0, frame);
  for (const file of files.filter((f) => isAudioFile(f))) {
    try {
      const audio = await deps.importFile(file);
      const name = songName(file.name);
      const entry = { name, duration: audio.duration, peaks: audio.peaks, url: audio.url, dataUrl: audio.ref, mime: audio.mime };
      const musicId = store().addMusic({ ...entry, size: audio.size });
      if (store().activeFolderId === folderId) {
        store().placeMusicClip({ ...entry, musicId, color: 'var(--neon-green)' }, laneId, at);
      }
      at = Math.round(at) + Math.round(audio.duration * store().fps);
    } catch (error) {
      deps.alert(t('timeline.addMusicFailedTitle'), t('timeline.addMusicFailedMsg', { name: file.name, error: errorText(error) }));
    }
  }
}
