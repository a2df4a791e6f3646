import { describe, expect, it } from 'vitest';
import { initialData } from '../store/defaults';
import type { Clip, Song, StoreData } from '../model/types';
import { playerClips, startBackEndPlayer, type PlayerClip, type PlayerLinkDeps } from './backEndPlayer';
import { useMusicFaults } from './faults';

function musicClip(id: string, patch: Partial<Clip>): Clip {
  return {
    id,
    cueId: null,
    folderId: 'f1',
    track: 't1',
    startFrame: 0,
    durationFrames: 25,
    color: '',
    name: '',
    isMusic: true,
    musicId: null,
    audioUrl: null,
    audioData: null,
    audioMime: null,
    peaks: null,
    audioDuration: null,
    ...patch,
  };
}

const song = (id: string, ref: string | null): Song => ({ id, name: id, duration: 10, size: 1, peaks: [], dataUrl: ref });

function show(patch: Partial<StoreData>): StoreData {
  return { ...initialData(), ...patch } as StoreData;
}

describe('playerClips', () => {
  it("names each music clip's song by its audio store id and the folder the clock plays", () => {
    const state = show({
      musicLibrary: [song('s1', '@@AUDIO:a7@@')],
      clips: {
        c2: musicClip('c2', { musicId: 's1', startFrame: 12.6, durationFrames: 0, audioOffset: 2.5, name: 'Intro' }),
        c1: musicClip('c1', { folderId: 'f2', musicId: 'gone', audioData: '@@AUDIO:a9@@', audioOffset: -1 }),
        c3: musicClip('c3', { musicId: null }),
        cue: { ...musicClip('cue', {}), isMusic: false, cueId: 'q1' },
      },
      playingFolderId: null,
      activeFolderId: 'f1',
    });
    expect(playerClips(state)).toEqual({
      folder: 'f1',
      clips: [
        { id: 'c1', folder: 'f2', audio: 'a9', start: 0, dur: 25, offset: 0, name: 'c1' },
        { id: 'c2', folder: 'f1', audio: 'a7', start: 13, dur: 1, offset: 2.5, name: 'Intro' },
        { id: 'c3', folder: 'f1', audio: '', start: 0, dur: 25, offset: 0, name: 'c3' },
      ],
    });
    expect(playerClips({ ...state, playingFolderId: 'f2' }).folder).toBe('f2');
  });
});

/** The page's link to the player over a store the test sets and a back end that records. */
function linkOver(initial: StoreData) {
  let state = initial;
  const listeners = new Set<(state: StoreData) => void>();
  const sent: Array<{ folder: string | null; clips: PlayerClip[] }> = [];
  const outputs: string[] = [];
  const logs: string[] = [];
  const handlers: Record<string, (payload: unknown) => void> = {};
  let status: unknown = null;
  const deps: PlayerLinkDeps = {
    getState: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setClips: async (folder, clips) => void sent.push({ folder, clips }),
    setOutput: async (name) => void outputs.push(name),
    onState: async (handler) => {
      handlers.state = handler;
      return () => delete handlers.state;
    },
    onOutput: async (handler) => {
      handlers.output = handler;
      return () => delete handlers.output;
    },
    status: async () => status,
    log: (text) => void logs.push(text),
  };
  return {
    deps,
    sent,
    outputs,
    logs,
    handlers,
    setStatus: (value: unknown) => (status = value),
    set(patch: Partial<StoreData>) {
      state = { ...state, ...patch };
      for (const listener of listeners) listener(state);
    },
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('startBackEndPlayer', () => {
  it('tells the player of clip, folder and output changes only, never of the ticking clock', async () => {
    const link = linkOver(show({ clips: { c1: musicClip('c1', {}) }, activeFolderId: 'f1' }));
    link.set({ ltc: { ...link.deps.getState().ltc, audioOutput: 'Stage B' } });
    const stop = startBackEndPlayer(link.deps);
    expect(link.sent).toHaveLength(1);
    expect(link.outputs).toEqual(['Stage B']);

    for (let frame = 1; frame < 50; frame++) link.set({ currentFrame: frame, running: true });
    // A new clips object with the same music clips says nothing new.
    link.set({ clips: { ...link.deps.getState().clips } });
    expect(link.sent).toHaveLength(1);

    link.set({ playingFolderId: 'f2' });
    link.set({ clips: { ...link.deps.getState().clips, c2: musicClip('c2', { folderId: 'f2' }) } });
    expect(link.sent.map((m) => [m.folder, m.clips.map((c) => c.id)])).toEqual([
      ['f1', ['c1']],
      ['f2', ['c1']],
      ['f2', ['c1', 'c2']],
    ]);
    link.set({ ltc: { ...link.deps.getState().ltc, audioOutput: 'Built-in' } });
    expect(link.outputs).toEqual(['Stage B', 'Built-in']);
    stop();
    link.set({ playingFolderId: 'f1' });
    expect(link.sent).toHaveLength(3);
  });

  it("marks the clips whose song cannot play, logs each reason once, and reads the faults a reloaded page missed", async () => {
    const link = linkOver(show({}));
    link.setStatus({ faults: [{ id: 'c1', name: 'Intro', error: 'the song holds no sound' }] });
    const stop = startBackEndPlayer(link.deps);
    await tick();
    expect(useMusicFaults.getState().faults).toEqual({ c1: 'the song holds no sound' });
    expect(link.logs).toEqual(['Cannot play the music of “Intro”: the song holds no sound']);

    link.handlers.state({ faults: [{ id: 'c1', name: 'Intro', error: 'the song holds no sound' }, { id: 'c2', name: '', error: 'x' }] });
    link.handlers.state({ faults: [{ id: 'c2', name: '', error: 'x' }] });
    expect(link.logs).toHaveLength(2);
    expect(link.logs[1]).toBe('Cannot play the music of “c2”: x');
    expect(useMusicFaults.getState().faults).toEqual({ c2: 'x' });
    // Mended and broken again: said again.
    link.handlers.state({ faults: [{ id: 'c1', name: 'Intro', error: 'the song holds no sound' }] });
    expect(link.logs).toHaveLength(3);
    stop();
    expect(useMusicFaults.getState().faults).toEqual({});
  });

  it('says once that the chosen output is gone, and each new failure to open one', async () => {
    const link = linkOver(show({}));
    const stop = startBackEndPlayer(link.deps);
    await tick();
    const report = { chosen: 'Stage B', sink: 'stage_b', description: 'Stage B', fallback: false, gone: false, error: '' };
    link.handlers.output(report);
    link.handlers.output({ ...report, sink: 'orv_ltc', description: 'Null Output', fallback: true, gone: true });
    link.handlers.output({ ...report, sink: '', description: '', fallback: false, error: 'no sound server: Connection refused' });
    link.handlers.output({ ...report, sink: '', description: '', fallback: false, error: 'no sound server: Connection refused' });
    expect(link.logs).toEqual([
      'The audio output (music) “Stage B” is gone; the songs play on “Null Output”',
      'The audio output (music) cannot open: no sound server: Connection refused',
    ]);
    stop();
  });

  it("puts the player's status on the debug handle as music while it runs", async () => {
    const link = linkOver(show({}));
    const status = { songs: [{ audio: 'a1', state: 'ready', frames: 48000, attempt: 1, error: '' }] };
    link.setStatus(status);
    const handle: Record<string, unknown> = { useStore: 'the store' };
    const stop = startBackEndPlayer({ ...link.deps, debugHandle: () => handle });
    expect(typeof handle.music).toBe('function');
    expect(await (handle.music as () => Promise<unknown>)()).toEqual(status);
    stop();
    expect(handle).toEqual({ useStore: 'the store' });
  });
});
