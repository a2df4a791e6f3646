import { beforeEach, describe, expect, it } from 'vitest';
import type { ImportedAudio } from '../audio';
import { freshStore, store } from '../store/testKit';
import type { SongInput } from '../store/types';
import { confirmDeleteMusic, type DeleteDeps } from './libraryDelete';
import { importingCount, importSongFiles, type ImportDeps } from './libraryImport';
import { matchingSongs, songSearchText } from './librarySearch';

describe('song search text', () => {
  it.each([
    [{ name: 'Intro Song', duration: 205.7, size: 12_345_678 }, 'intro song 3:25 3 25 12.3'],
    [{ name: 'A', duration: 59.99, size: 950_000 }, 'a 0:59 0 59 1.0'],
    [{ name: 'Long', duration: 3605, size: 0 }, 'long 60:05 60 5 0.0'],
  ])('%o reads %j', (song, text) => {
    expect(songSearchText(song)).toBe(text);
  });

  const songs = [
    { name: 'Intro Song', duration: 205.7, size: 12_345_678 },
    { name: 'Outro', duration: 61, size: 4_000_000 },
  ];
  it.each([
    ['', ['Intro Song', 'Outro']],
    ['  INTRO ', ['Intro Song']],
    ['3:25', ['Intro Song']],
    ['1:01', ['Outro']],
    ['12.3', ['Intro Song']],
    ['4.0', ['Outro']],
    ['12.4', []],
    ['song 3', ['Intro Song']],
  ])('the query %j finds %j', (query, names) => {
    expect(matchingSongs(songs, query).map((s) => s.name)).toEqual(names);
  });
});

function file(name: string, type = ''): File {
  return new File([new Uint8Array([1, 2, 3])], name, { type });
}

function recorder(fail: (name: string) => string | null = () => null) {
  const added: SongInput[] = [];
  const alerts: Array<[string, string, string]> = [];
  const imported: string[] = [];
  const countsSeen: number[] = [];
  const deps: ImportDeps = {
    async importFile(f): Promise<ImportedAudio> {
      imported.push(f.name);
      countsSeen.push(importingCount());
      await Promise.resolve();
      const error = fail(f.name);
      if (error) throw new Error(error);
      return { ref: `@@AUDIO:${f.name}@@`, mime: 'audio/wav', url: `blob:${f.name}`, duration: 2, peaks: [0.5], size: f.size };
    },
    addMusic: (song) => added.push(song),
    alert: (title, message, kind) => alerts.push([title, message, kind]),
  };
  return { deps, added, alerts, imported, countsSeen };
}

describe('importing songs', () => {
  it('warns about files of which none is audio and imports nothing', async () => {
    const r = recorder();
    expect(await importSongFiles([file('readme.txt', 'text/plain')], r.deps)).toBe('notAudio');
    expect(r.alerts).toEqual([['Not an audio file', expect.stringContaining('None of these files'), 'warn']]);
    expect(r.imported).toEqual([]);
  });

  it('passes over other files among audio files and imports by name, numbers by value', async () => {
    const r = recorder();
    const files = [file('notes.txt', 'text/plain'), file('Track 10.WAV'), file('track 2.mp3'), file('b.flac', 'audio/flac')];
    expect(await importSongFiles(files, r.deps)).toBe('done');
    expect(r.imported).toEqual(['b.flac', 'track 2.mp3', 'Track 10.WAV']);
    expect(r.alerts).toEqual([]);
    expect(r.added[2]).toEqual({
      name: 'Track 10',
      duration: 2,
      peaks: [0.5],
      url: 'blob:Track 10.WAV',
      dataUrl: '@@AUDIO:Track 10.WAV@@',
      mime: 'audio/wav',
      size: 3,
    });
  });

  it('reports a failing file with its name and goes on with the next', async () => {
    const r = recorder((name) => (name === 'a.wav' ? 'decoding failed' : null));
    await importSongFiles([file('a.wav'), file('b.wav')], r.deps);
    expect(r.alerts).toEqual([["Couldn't add music", '“a.wav”\n\ndecoding failed', 'error']]);
    expect(r.added.map((s) => s.name)).toEqual(['b']);
    expect(importingCount()).toBe(0);
  });

  it('keeps the importing count up until the last of two overlapping imports ends', async () => {
    const slow = recorder();
    let release: () => void = () => undefined;
    const gate = new Promise<void>((ok) => (release = ok));
    const held: ImportDeps = { ...slow.deps, importFile: async (f) => (await gate, slow.deps.importFile(f)) };
    const first = importSongFiles([file('one.wav')], held);
    const quick = recorder();
    await importSongFiles([file('two.wav')], quick.deps);
    expect(quick.countsSeen).toEqual([2]);
    expect(importingCount()).toBe(1);
    release();
    await first;
    expect(importingCount()).toBe(0);
  });
});

describe('deleting songs', () => {
  beforeEach(() => freshStore());

  const audioLane = () =>
    store()
      .folders.find((f) => f.id === store().activeFolderId)!
      .tracks.find((t) => t.kind === 'audio')!.id;

  function deps(answer: boolean) {
    const asked: string[] = [];
    const d: DeleteDeps = {
      store,
      confirm: async (title, message, yes, no) => {
        asked.push(`${title} | ${message} | ${yes} | ${no}`);
        return answer;
      },
    };
    return { d, asked };
  }

  it('deletes a song no clip uses without a question', async () => {
    const id = store().addMusic({ name: 'Free', duration: 2 });
    const { d, asked } = deps(false);
    expect(await confirmDeleteMusic([id], d)).toBe(true);
    expect(asked).toEqual([]);
    expect(store().musicLibrary).toEqual([]);
  });

  it('asks about a song with clips and keeps it when declined', async () => {
    const id = store().addMusic({ name: 'Used', duration: 2 });
    store().placeMusicClip({ musicId: id }, audioLane(), 0);
    store().placeMusicClip({ musicId: id }, audioLane(), 200);
    const { d, asked } = deps(false);
    expect(await confirmDeleteMusic([id], d)).toBe(false);
    expect(asked).toEqual([
      'Delete music? | This song is used by 2 clips on the timeline. They will be deleted too. | Delete | Cancel',
    ]);
    expect(store().musicLibrary.map((s) => s.id)).toEqual([id]);
  });

  it('deletes several songs with their clips once confirmed', async () => {
    const a = store().addMusic({ name: 'A', duration: 2 });
    const b = store().addMusic({ name: 'B', duration: 2 });
    const keep = store().addMusic({ name: 'C', duration: 2 });
    store().placeMusicClip({ musicId: a }, audioLane(), 0);
    const { d, asked } = deps(true);
    expect(await confirmDeleteMusic([a, b], d)).toBe(true);
    expect(asked[0]).toContain('These 2 songs are used by 1 clip on the timeline. It will be deleted too.');
    expect(store().musicLibrary.map((s) => s.id)).toEqual([keep]);
    expect(Object.values(store().clips).filter((c) => c.isMusic)).toEqual([]);
  });
});
