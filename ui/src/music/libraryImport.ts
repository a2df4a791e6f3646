// Importing songs from the file chooser and the drop zone. Files go one after the other through
// the shell's import (upload, duration, peaks) into the library; the importing count is shared
// by every import that runs, so the panel shows "Analyzing audio…" until the last one ends.

import { create } from 'zustand';
import { importAudioFile, isAudioFile, type AudioFileLike, type ImportedAudio } from '../audio';
import { errorText } from '../bridge';
import { showAlert } from '../dialogs/queue';
import { t } from '../i18n';
import type { SongInput } from '../store/types';

/** How many imports run now, shared by every import, as the panel shows it. */
const useImportCount = create<{ importing: number }>()(() => ({ importing: 0 }));

function changeImporting(by: number): void {
  useImportCount.setState((state) => ({ importing: Math.max(0, state.importing + by) }));
}

/** How many imports run now. */
export function importingCount(): number {
  return useImportCount.getState().importing;
}

/** Whether any import runs; the component re-renders when that changes. */
export function useImporting(): boolean {
  return useImportCount((state) => state.importing > 0);
}

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** The audio files among `files`, sorted by name (numbers by value, case and accents ignored). */
export function audioFilesByName<F extends { name: string; type?: string }>(files: readonly F[]): F[] {
  return files.filter((file) => isAudioFile(file)).sort((a, b) => byName.compare(a.name, b.name));
}

/** The name a song gets from its file: the file name without its extension. */
export function songNameOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

export interface ImportDeps {
  importFile(file: AudioFileLike): Promise<ImportedAudio>;
  addMusic(song: SongInput): unknown;
  alert(title: string, message: string, kind: 'warn' | 'error'): unknown;
}

export type ImportOutcome = 'notAudio' | 'none' | 'done';

/**
 * Imports the audio files among `files` one after the other. Given files of which none is audio
 * bring the "Not an audio file" warning; other files among audio files are passed over. A file
 * that fails is reported with its name and the next one follows.
 */
export async function importSongFiles(files: readonly AudioFileLike[], deps: ImportDeps): Promise<ImportOutcome> {
  const audio = audioFilesByName(files);
  if (audio.length === 0) {
    if (files.length === 0) return 'none';
    deps.alert(t('music.notAudioTitle'), t('music.notAudioMsg'), 'warn');
    return 'notAudio';
  }
  changeImporting(+1);
  try {
    for (const file of audio) {
      try {
        const song = await deps.importFile(file);
        deps.addMusic({
          name: songNameOf(file.name),
          duration: song.duration,
          peaks: song.peaks,
          url: song.url,
          dataUrl: song.ref,
          mime: song.mime,
          size: song.size,
        });
      } catch (error) {
        deps.alert(t('music.addFailedTitle'), t('music.addFailedMsg', { name: file.name, error: errorText(error) }), 'error');
      }
    }
  } finally {
    changeImporting(-1);
  }
  return 'done';
}

/** The page's own dependencies: the shell's import, the store and the dialog queue. */
export function pageImportDeps(addMusic: (song: SongInput) => unknown): ImportDeps {
  return {
    importFile: (file) => importAudioFile(file),
    addMusic,
    alert: (title, message, kind) => showAlert(title, message, kind),
  };
}
