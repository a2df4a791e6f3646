import { beforeEach, describe, expect, it } from 'vitest';
import type { ImportedAudio } from '../audio';
import type { Clip, Track } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { dropAudioFiles, dropItem } from './drops';

beforeEach(() => {
  freshStore();
});

const lanes = (): Track[] => store().folders.find((f) => f.id === store().activeFolderId)!.tracks;
const videoLane = () => lanes().find((t) => t.kind === 'video')!;
const audioLane = () => lanes().find((t) => t.kind === 'audio')!;
const clips = (): Clip[] => Object.values(store().clips).sort((a, b) => a.startFrame - b.startFrame);

describe('cue and song drops', () => {
  it('places several dragged cues back to back in list order', async () => {
    await store().setFps(25);
    const ids = [40, 10, 900].map((durationFrames, i) => store().addCue({ name: `c${i}`, durationFrames }));
    dropItem({ kind: 'cue', cueId: ids[0], cueIds: ids }, videoLane(), 10.4, store);
    // 900 frames are cut to three seconds (75 frames at 25 fps) by the store.
    expect(clips().map((c) => [c.cueId, c.startFrame, c.durationFrames])).toEqual([
      [ids[0], 10, 40],
      [ids[1], 50, 10],
      [ids[2], 60, 75],
    ]);
  });

  it('leaves three seconds for a cue that cannot be placed', async () => {
    await store().setFps(25);
    const first = store().addCue({ durationFrames: 20 });
    const last = store().addCue({ durationFrames: 20 });
    dropItem({ kind: 'cue', cueId: first, cueIds: [first, 'gone', last] }, videoLane(), 0, store);
    expect(clips().map((c) => c.startFrame)).toEqual([0, 95]);
  });

  it('ignores a song on a video lane, a cue on an audio lane and any drop on a locked lane', () => {
    const cueId = store().addCue({});
    const musicId = store().addMusic({ name: 'S', duration: 2 });
    dropItem({ kind: 'music', musicId, name: 'S', duration: 2 }, videoLane(), 0, store);
    dropItem({ kind: 'cue', cueId, cueIds: null }, audioLane(), 0, store);
    store().toggleTrackLock(videoLane().id);
    dropItem({ kind: 'cue', cueId, cueIds: null }, videoLane(), 0, store);
    expect(clips()).toEqual([]);
    dropItem({ kind: 'music', musicId, name: 'S', duration: 2 }, audioLane(), 30, store);
    expect(clips().map((c) => [c.isMusic, c.startFrame, c.track])).toEqual([[true, 30, audioLane().id]]);
  });
});

describe('audio file drops', () => {
  const file = (name: string, type = 'audio/wav') => new File([new Uint8Array(4)], name, { type });
  const imported = (duration: number): ImportedAudio => ({
    ref: 'data:audio/wav;base64,AAAA',
    mime: 'audio/wav',
    url: 'blob:x',
    duration,
    peaks: [0.5],
    size: 4,
  });

  it('imports in order, reports a failing file and goes on, placing clips back to back', async () => {
    await store().setFps(30);
    const alerts: string[] = [];
    await dropAudioFiles([file('one.wav'), file('bad.wav'), file('notes.txt', 'text/plain'), file('two.wav')], audioLane().id, 15, store, {
      importFile: async (f) => {
        if (f.name === 'bad.wav') throw new Error('cannot decode');
        return imported(f.name === 'one.wav' ? 1.5 : 2);
      },
      alert: (title, message) => alerts.push(`${title}|${message}`),
    });
    expect(store().musicLibrary.map((s) => [s.name, s.duration])).toEqual([
      ['one', 1.5],
      ['two', 2],
    ]);
    expect(clips().map((c) => [c.name, c.startFrame, c.durationFrames, c.color])).toEqual([
      ['one', 15, 45, 'var(--neon-green)'],
      ['two', 60, 60, 'var(--neon-green)'],
    ]);
    expect(alerts).toEqual(['Couldn\'t add music|“bad.wav”\n\ncannot decode']);
  });
});
