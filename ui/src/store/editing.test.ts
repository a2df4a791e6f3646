import { beforeEach, describe, expect, it } from 'vitest';
import { firedClips, setKeptCueProvider } from '../model/live';
import type { Clip } from '../model/types';
import { keyframesBeforeCut } from './editing';
import { freshStore, store } from './testKit';
import { useStore } from './useStore';

beforeEach(() => {
  freshStore();
});

const CONNECT = '/composition/layers/1/clips/1/connect';
const tracks = () => store().folders.find((f) => f.id === store().activeFolderId)!.tracks;
const video = () => tracks()[0].id;
const audio = () => tracks().find((t) => t.kind === 'audio')!.id;
const clip = (id: string): Clip => store().clips[id];

describe('placing clips', () => {
  it.each([
    [25, 900, 75],
    [25, 40, 40],
    [30, 0, 90],
    [25, 1, 1],
  ])('at %d fps a cue of %d frames gives a clip of %d', async (fps, cueFrames, clipFrames) => {
    await store().setFps(fps);
    const cueId = store().addCue({ oscAddress: CONNECT, durationFrames: cueFrames });
    const id = store().placeClip(cueId, video(), 10.4)!;
    expect(clip(id)).toMatchObject({ durationFrames: clipFrames, startFrame: 10, folderId: store().activeFolderId });
    expect(store().selectedClipId).toBe(id);
  });

  it('refuses a locked track, an audio track, and music on a video track', () => {
    const cueId = store().addCue({ oscAddress: CONNECT });
    store().toggleTrackLock(video());
    expect(store().placeClip(cueId, video(), 0)).toBeNull();
    expect(store().placeClip(cueId, audio(), 0)).toBeNull();
    const songId = store().addMusic({ name: 'S', duration: 2 });
    expect(store().placeMusicClip({ musicId: songId }, tracks()[1].id, 0)).toBeNull();
    expect(Object.keys(store().clips)).toHaveLength(0);
  });

  it('gives a float cue\'s clip a flat curve at the address default', () => {
    const cueId = store().addCue({ presetId: 'clip_scale' });
    const id = store().placeClip(cueId, video(), 0)!;
    expect(clip(id).keyframes).toEqual([
      { t: 0, v: 100 },
      { t: 1, v: 100 },
    ]);
  });

  it('places a music clip from the library song', () => {
    const songId = store().addMusic({ name: 'Song', duration: 2.5, peaks: [1], dataUrl: '@@AUDIO:a@@', url: 'blob:s' });
    const id = store().placeMusicClip({ musicId: songId }, audio(), 0)!;
    expect(clip(id)).toMatchObject({
      isMusic: true,
      cueId: null,
      musicId: songId,
      durationFrames: 75,
      audioUrl: 'blob:s',
      audioData: '@@AUDIO:a@@',
      color: 'var(--neon-green)',
      name: 'Song',
    });
    expect(store().selectedClipIds).toEqual([id]);
  });
});

describe('changing clips', () => {
  it('repairs values and lets a clip moved past the playhead fire again', () => {
    const cueId = store().addCue({ oscAddress: CONNECT });
    const id = store().placeClip(cueId, video(), 0)!;
    firedClips.add(id);
    store().updateClip(id, { startFrame: -5.2, durationFrames: 0, keyframes: [{ t: 3, v: 1 }] as never });
    expect(clip(id)).toMatchObject({ startFrame: 0, durationFrames: 1, keyframes: [{ t: 1, v: 1 }] });
    expect(firedClips.has(id)).toBe(true);
    store().updateClip(id, { startFrame: 20 });
    expect(firedClips.has(id)).toBe(false);
  });

  it('changes nothing for a placement patch that moves nothing', () => {
    const id = store().placeClip(store().addCue({ oscAddress: CONNECT }), video(), 5)!;
    const before = store().clips;
    store().updateClip(id, { startFrame: 5, track: clip(id).track });
    expect(store().clips).toBe(before);
  });

  it('moves selected clips, never below 0 and never on a locked track', () => {
    const cueId = store().addCue({ oscAddress: CONNECT });
    const a = store().placeClip(cueId, video(), 10)!;
    const b = store().placeClip(cueId, tracks()[1].id, 50)!;
    store().setSelectedClipIds([a, b]);
    store().toggleTrackLock(tracks()[1].id);
    store().moveSelectedClipsBy(-30);
    expect(clip(a).startFrame).toBe(0);
    expect(clip(b).startFrame).toBe(50);
  });
});

describe('cutting clips', () => {
  it.each([0, 100])('does nothing at the clip edge %d', (frame) => {
    const id = store().placeClip(store().addCue({ oscAddress: CONNECT }), video(), 0)!;
    store().updateClip(id, { durationFrames: 100 });
    const before = store().clips;
    store().cutClipAt(id, frame);
    expect(store().clips).toBe(before);
  });

  it('keeps the part before the cut with its curve re-mapped', () => {
    const id = store().placeClip(store().addCue({ presetId: 'layer_opacity' }), video(), 0)!;
    store().updateClip(id, { durationFrames: 100, keyframes: [{ t: 0, v: 0 }, { t: 1, v: 1 }] });
    store().cutClipAt(id, 50);
    expect(clip(id)).toMatchObject({ durationFrames: 50, keyframes: [{ t: 0, v: 0 }, { t: 1, v: 0.5 }] });
  });

  it.each([
    ['a point inside the kept part', [{ t: 0, v: 0 }, { t: 0.25, v: 1 }, { t: 1, v: 0 }], 0.5, [{ t: 0, v: 0 }, { t: 0.5, v: 1 }, { t: 1, v: 2 / 3 }]],
    ['a curve starting late', [{ t: 0.5, v: 4 }, { t: 1, v: 8 }], 0.75, [{ t: 0, v: 4 }, { t: 2 / 3, v: 4 }, { t: 1, v: 6 }]],
    ['a point on the cut', [{ t: 0, v: 1 }, { t: 0.5, v: 3 }, { t: 1, v: 1 }], 0.5, [{ t: 0, v: 1 }, { t: 1, v: 3 }]],
  ])('re-maps %s', (_label, points, k, want) => {
    const got = keyframesBeforeCut(points, k);
    expect(got).toHaveLength(want.length);
    got.forEach((p, i) => {
      expect(p.t).toBeCloseTo(want[i].t, 9);
      expect(p.v).toBeCloseTo(want[i].v, 9);
    });
  });
});

describe('deleting clips', () => {
  it('deletes the cue of its only clip, unless another cue with the same address has a clip', () => {
    const lone = store().addCue({ oscAddress: '/composition/layers/5/clips/1/connect' });
    const twinA = store().addCue({ oscAddress: CONNECT });
    const twinB = store().addCue({ oscAddress: CONNECT });
    const x = store().placeClip(lone, video(), 0)!;
    const y = store().placeClip(twinA, video(), 100)!;
    store().placeClip(twinB, video(), 200);
    store().setSelectedClipIds([x, y]);
    store().deleteSelectedClips();
    expect(lone in store().cues).toBe(false);
    expect(twinA in store().cues).toBe(true);
    expect(store().folders[0].children).not.toContain(lone);
  });

  it('keeps a recording-made cue that recording still holds, and logs the ones it removes', () => {
    const kept = store().addCue({ oscAddress: CONNECT });
    const gone = store().addCue({ oscAddress: CONNECT });
    useStore.setState((s) => {
      const cues = Object.assign(Object.create(null), s.cues);
      cues[kept] = { ...cues[kept], recMade: true };
      cues[gone] = { ...cues[gone], recMade: true };
      return { cues };
    });
    setKeptCueProvider(() => [kept]);
    const ids = [store().placeClip(kept, video(), 0)!, store().placeClip(gone, video(), 100)!];
    store().setSelectedClipIds(ids);
    store().deleteSelectedClips();
    expect(kept in store().cues).toBe(true);
    expect(gone in store().cues).toBe(false);
  });

  it('skips clips on locked tracks', () => {
    const id = store().placeClip(store().addCue({ oscAddress: CONNECT }), video(), 0)!;
    store().toggleTrackLock(video());
    store().selectClip(id);
    store().deleteSelectedClips();
    expect(id in store().clips).toBe(true);
  });
});

describe('copy and paste of clips', () => {
  it('keeps their distances at the playhead and reuses a cue of the folder with the same address', () => {
    const cueId = store().addCue({ oscAddress: CONNECT });
    const a = store().placeClip(cueId, video(), 200)!;
    const b = store().placeClip(cueId, video(), 260)!;
    store().setSelectedClipIds([a, b]);
    store().copySelectedClips();
    useStore.setState({ currentFrame: 1000 });
    store().pasteClipsToActiveFolder();
    const pasted = store().selectedClipIds.map(clip);
    expect(pasted.map((c) => c.startFrame)).toEqual([1000, 1060]);
    expect(pasted.every((c) => c.cueId === cueId)).toBe(true);
    expect(Object.keys(store().cues)).toEqual([cueId]);
  });

  it('moves clips on cut and paste into another folder and drops a recording cue left without clips', () => {
    const rec = store().addCue({ oscAddress: CONNECT });
    useStore.setState((s) => {
      const cues = Object.assign(Object.create(null), s.cues);
      cues[rec] = { ...cues[rec], recMade: true };
      return { cues };
    });
    const id = store().placeClip(rec, video(), 30)!;
    store().selectClip(id);
    store().copySelectedClips(true);
    store().addFolder('Other');
    store().pasteClipsToActiveFolder();
    const clips = Object.values(store().clips);
    expect(clips).toHaveLength(1);
    expect(clips[0].folderId).toBe(store().activeFolderId);
    expect(clips[0].id).not.toBe(id);
    expect(store().cutMode).toBeNull();
    expect(store().clipsClipboard).toBeNull();
    // the pasted clip uses a copy of the cue in the new folder; the original cue had no clip left
    expect(rec in store().cues).toBe(false);
    expect(store().folders[1].children).toEqual([clips[0].cueId]);
  });
});

describe('keyframes', () => {
  function floatClip(points = [{ t: 0, v: 0 }, { t: 0.502, v: 0.3 }, { t: 1, v: 1 }]): string {
    const id = store().placeClip(store().addCue({ presetId: 'layer_opacity' }), video(), 0)!;
    store().updateClip(id, { keyframes: points });
    return id;
  }

  it('moves a pasted point off a neighbour: 0.5 next to 0.502 lands on 0.51', () => {
    const id = floatClip();
    useStore.setState({ keyframeClipboard: { v: 0.7 } });
    store().pasteKeyframe(id, 0.5);
    expect(clip(id).keyframes!.map((p) => p.t)).toEqual([0, 0.502, 0.51, 1]);
    expect(store().selectedKeyframe).toEqual({ clipId: id, index: 2 });
  });

  it.each([
    [undefined, 0.5],
    [0, 0.015],
    [2, 0.985],
  ])('pastes one point at %s as %d', (at, t) => {
    const id = floatClip([{ t: 0, v: 0 }, { t: 1, v: 1 }]);
    useStore.setState({ keyframeClipboard: { multi: true, pts: [{ t: 0.2, v: 0.4 }], span: 0 } });
    store().pasteKeyframe(id, at);
    expect(clip(id).keyframes!.map((p) => p.t)).toContain(t);
  });

  it('pastes a group keeping its spacing', () => {
    const id = floatClip([{ t: 0, v: 0 }, { t: 1, v: 1 }]);
    useStore.setState({ selectedKeyframeIdx: { clipId: id, idx: [1, 0] } });
    store().copyKeyframes(id);
    expect(store().keyframeClipboard).toEqual({ multi: true, pts: [{ t: 0, v: 0 }, { t: 1, v: 1 }], span: 1 });
    const other = floatClip([{ t: 0, v: 0 }, { t: 1, v: 1 }]);
    useStore.setState({ keyframeClipboard: { multi: true, pts: [{ t: 0.1, v: 5 }, { t: 0.3, v: 6 }], span: 0.2 } });
    store().pasteKeyframe(other, 0.4);
    expect(clip(other).keyframes!.map((p) => p.t)).toEqual([0, 0.4, 0.6000000000000001, 1].map((t) => expect.closeTo(t, 9)));
  });

  it('never deletes the first or the last point', () => {
    const id = floatClip();
    store().deleteKeyframe(id, 0);
    store().deleteKeyframe(id, 2);
    expect(clip(id).keyframes).toHaveLength(3);
    store().deleteKeyframe(id, 1);
    expect(clip(id).keyframes).toHaveLength(2);
    useStore.setState({ selectedKeyframeIdx: { clipId: id, idx: [0, 1] } });
    store().deleteKeyframes(id);
    expect(clip(id).keyframes).toHaveLength(2);
  });
});

describe('music library', () => {
  it('sorts names with numbers by value and letters without case or accents', () => {
    for (const name of ['track 10', 'Track 2', 'école', 'Ecole 1', 'alpha']) store().addMusic({ name });
    store().sortMusicLibrary();
    expect(store().musicLibrary.map((s) => s.name)).toEqual(['alpha', 'école', 'Ecole 1', 'Track 2', 'track 10']);
    const steps = store()._history.length;
    store().sortMusicLibrary();
    expect(store()._history).toHaveLength(steps);
  });

  it('renames the clips of a renamed song and removes them with it', () => {
    const songId = store().addMusic({ name: 'Old', duration: 1 });
    const id = store().placeMusicClip({ musicId: songId }, audio(), 0)!;
    store().updateMusic(songId, { name: '  New  ' });
    expect(clip(id).name).toBe('New');
    store().updateMusic(songId, { name: '   ' });
    expect(store().musicLibrary[0].name).toBe('New');
    store().removeMusic(songId);
    expect(id in store().clips).toBe(false);
  });

  it('pastes a cut song at the end of the library and copies under a new name', () => {
    const a = store().addMusic({ name: 'A' });
    store().addMusic({ name: 'B' });
    store().setSelectedMusicIds([a]);
    store().copySelectedMusic(true);
    store().pasteMusic();
    expect(store().musicLibrary.map((s) => s.name)).toEqual(['B', 'A']);
    store().copySelectedMusic();
    store().pasteMusic();
    expect(store().musicLibrary.map((s) => s.name)).toEqual(['B', 'A', 'A copy']);
  });

  it('keeps note blocks ordered by time', () => {
    const songId = store().addMusic({ name: 'S' });
    const late = store().addMusicNoteAt(songId, 30)!;
    const early = store().addMusicNoteAt(songId, 10.005)!;
    const blocks = () => store().musicLibrary[0].notes!;
    expect(blocks().map((b) => b.id)).toEqual([early, late]);
    expect(blocks()[0].t).toBe(10.01);
    store().updateMusicNote(songId, early, null, { t: 40 });
    expect(blocks().map((b) => b.id)).toEqual([late, early]);
    const item = store().addMusicNoteItem(songId, late)!;
    store().updateMusicNote(songId, late, item, { text: 'cue' });
    expect(blocks()[0].children).toEqual([{ id: item, text: 'cue', t: null }]);
    store().removeMusicNote(songId, late);
    expect(blocks().map((b) => b.id)).toEqual([early]);
  });

  it('refuses to seek to a song time while LTC is read', () => {
    const songId = store().addMusic({ name: 'S', duration: 10 });
    store().placeMusicClip({ musicId: songId }, audio(), 100);
    const seeks: number[] = [];
    store().registerTransport({ seek: (frame: number) => void seeks.push(frame) });
    expect(store().seekToSongTime(songId, 2)).toBe(true);
    expect(seeks).toEqual([160]);
    store().updateLtc({ reading: true });
    expect(store().seekToSongTime(songId, 3)).toBe(false);
    expect(seeks).toEqual([160]);
  });
});

describe('clip flags', () => {
  function twoClips(): [string, string, string] {
    const cueId = store().addCue({ oscAddress: CONNECT });
    const songId = store().addMusic({ name: 'S', duration: 1 });
    const a = store().placeClip(cueId, video(), 0)!;
    const b = store().placeClip(cueId, video(), 100)!;
    const m = store().placeMusicClip({ musicId: songId }, audio(), 0)!;
    return [a, b, m];
  }

  it('hides only non-music clips and counts them; toggling shows them again when none is visible', () => {
    const [a, b, m] = twoClips();
    useStore.setState({ showOscMonitor: true });
    expect(store().setClipsHidden([a, m], true)).toBe(1);
    expect(clip(m).hidden).toBeUndefined();
    store().toggleClipsHidden([a, b]);
    expect([clip(a).hidden, clip(b).hidden]).toEqual([true, true]);
    store().toggleClipsHidden([a, b]);
    expect([clip(a).hidden, clip(b).hidden]).toEqual([undefined, undefined]);
  });

  it('sets follow by hand, dropping automatic follow', () => {
    const [a] = twoClips();
    useStore.setState((s) => ({ clips: Object.assign(Object.create(null), s.clips, { [a]: { ...s.clips[a], followAuto: true } }) }));
    store().setClipsFollow([a], true);
    expect(clip(a)).toMatchObject({ follow: true });
    expect(clip(a)).not.toHaveProperty('followAuto');
    store().setClipFollowSecs(a, 12.34567, 'bounce');
    expect(clip(a)).toMatchObject({ followSecs: 12.346, followMode: 'bounce' });
    store().setClipFollowSecs(a, 0, 'nonsense');
    expect(clip(a)).not.toHaveProperty('followSecs');
    expect(clip(a).followMode).toBe('bounce');
  });

  it('removes a track with its clips and the recording cues they leave behind', () => {
    const rec = store().addCue({ oscAddress: CONNECT });
    useStore.setState((s) => ({ cues: Object.assign(Object.create(null), s.cues, { [rec]: { ...s.cues[rec], recMade: true } }) }));
    const id = store().placeClip(rec, video(), 0)!;
    const track = video();
    store().removeTrack(track);
    expect(id in store().clips).toBe(false);
    expect(rec in store().cues).toBe(false);
    expect(tracks().some((t) => t.id === track)).toBe(false);
    store().undo();
    expect(rec in store().cues).toBe(true);
  });
});
