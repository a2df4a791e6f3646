import { beforeEach, describe, expect, it } from 'vitest';
import type { Clip, Folder, Track } from '../model/types';
import { quietly } from '../store/history';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { createMiniLink, type MiniLink } from './state';

const track = (id: string, kind: Track['kind'], locked = false): Track => ({ id, name: id, kind, locked });

const folder = (id: string, tracks: Track[]): Folder => ({
  id,
  name: id,
  isFolder: true,
  color: '#ffffff',
  offsetFrames: 0,
  children: id === 'F1' ? ['c1'] : [],
  tracks,
});

const clip = (id: string, folderId: string, trackId: string, start: number, extra: Partial<Clip> = {}): Clip => ({
  id,
  cueId: 'c1',
  folderId,
  track: trackId,
  startFrame: start,
  durationFrames: 20,
  color: '#ffffff',
  name: id,
  isMusic: false,
  musicId: null,
  audioUrl: null,
  audioData: null,
  audioMime: null,
  peaks: null,
  audioDuration: null,
  ...extra,
});

const cueC1 = {
  id: 'c1',
  name: 'Cue',
  presetId: 'clips',
  protocol: 'OSC',
  oscAddress: '/composition/layers/1/clips/1/connect',
  mode: 'trigger' as const,
  host: '127.0.0.1',
  port: 7000,
  color: '#ffffff',
  args: [],
  enabled: true,
  triggerFrame: 0,
  durationFrames: 20,
  isFolder: false as const,
};

/** The active folder F1: a video lane, a locked one, a recording lane and an audio lane; F2 beside it. */
function loadShow(extra: Partial<ReturnType<typeof store>> = {}): void {
  const tracks = [track('tV1', 'video'), track('tV2', 'video', true), track('tR', 'rec'), track('tA', 'audio')];
  quietly(() =>
    useStore.setState({
      folders: [folder('F1', tracks), folder('F2', [track('uV', 'video')])],
      activeFolderId: 'F1',
      tracks,
      cues: { c1: cueC1 },
      clips: {
        k1: clip('k1', 'F1', 'tV1', 10),
        k2: clip('k2', 'F1', 'tV2', 10),
        r1: clip('r1', 'F1', 'tR', 10),
        m1: clip('m1', 'F1', 'tA', 0, { cueId: null, isMusic: true, audioData: 'a', durationFrames: 100, audioOffset: 1 }),
        o1: clip('o1', 'F2', 'uV', 10),
      },
      ...extra,
    }),
  );
}

const playingF1 = { running: true, playingFolderId: 'F1', transportMode: 'playing' as const };

let link: MiniLink;

beforeEach(() => {
  freshStore();
  link = createMiniLink();
});

const at = (id: string): Pick<Clip, 'startFrame' | 'track' | 'durationFrames'> & { audioOffset?: number } | undefined => {
  const c = store().clips[id];
  return c && { startFrame: c.startFrame, track: c.track, durationFrames: c.durationFrames, audioOffset: c.audioOffset };
};

describe('applyMiniEdit', () => {
  it.each<[string, Partial<ReturnType<typeof store>>, unknown, Record<string, Partial<Clip> | null>]>([
    [
      'a music clip moved onto a video track: start and offset change, the track stays',
      {},
      { op: 'move', p: { m1: { s: 40.4, d: 0, tr: 'tV1', ao: -3 } } },
      { m1: { startFrame: 40, durationFrames: 1, track: 'tA', audioOffset: 0 } },
    ],
    ['the same move while its folder plays: nothing', playingF1, { op: 'move', p: { m1: { s: 40, tr: 'tV1' } } }, { m1: { startFrame: 0 } }],
    [
      'a cue clip of the playing folder still moves, to an open video lane only',
      playingF1,
      { op: 'move', p: { k1: { s: 30, tr: 'tV2' } } },
      { k1: { startFrame: 30, track: 'tV1' } },
    ],
    [
      'clips on the recording and the locked lane, and another folder\'s clip, stay',
      {},
      { op: 'move', p: { r1: { s: 50 }, k2: { s: 50 }, o1: { s: 50 }, nope: { s: 50 } } },
      { r1: { startFrame: 10 }, k2: { startFrame: 10 }, o1: { startFrame: 10 } },
    ],
    ['no move onto the recording lane', {}, { op: 'move', p: { k1: { tr: 'tR' } } }, { k1: { track: 'tV1' } }],
    [
      'nudge: the active folder\'s open clips only, by whole frames',
      {},
      { op: 'nudge', ids: ['k1', 'k2', 'r1', 'o1'], d: 2.6 },
      { k1: { startFrame: 13 }, k2: { startFrame: 10 }, r1: { startFrame: 10 }, o1: { startFrame: 10 } },
    ],
    ['nudge by a zero that rounds away: nothing', {}, { op: 'nudge', ids: ['k1'], d: 0.4 }, { k1: { startFrame: 10 } }],
    ['del: not on a locked lane, not in another folder', {}, { op: 'del', ids: ['k1', 'k2', 'o1'] }, { k1: null, k2: {}, o1: {} }],
    ['del of a music clip while its folder plays: kept', playingF1, { op: 'del', ids: ['m1'] }, { m1: {} }],
  ])('%s', (_name, setup, edit, expected) => {
    loadShow(setup);
    link.applyMiniEdit(JSON.stringify(edit));
    for (const [id, fields] of Object.entries(expected)) {
      if (fields === null) expect(store().clips[id]).toBeUndefined();
      else expect(at(id)).toMatchObject(fields);
    }
  });

  it('applies a move of several clips as one undo step', () => {
    loadShow();
    link.applyMiniEdit({ op: 'move', p: { k1: { s: 30 }, m1: { s: 5, ao: 2 } }, n: 1 });
    expect([at('k1')?.startFrame, at('m1')?.startFrame, at('m1')?.audioOffset]).toEqual([30, 5, 2]);
    expect(store()._history).toHaveLength(1);
    link.applyMiniEdit('{"op":"undo","n":2}');
    expect([at('k1')?.startFrame, at('m1')?.startFrame, at('m1')?.audioOffset]).toEqual([10, 0, 1]);
    link.applyMiniEdit('{"op":"redo","n":3}');
    expect(at('k1')?.startFrame).toBe(30);
  });

  it('selects, hides and duplicates within the active folder only', () => {
    loadShow();
    link.applyMiniEdit({ op: 'sel', ids: ['k1', 'o1', 'k1', 'r1', 7] });
    expect(store().selectedClipIds).toEqual(['k1']);
    link.applyMiniEdit({ op: 'hide', ids: ['k1', 'o1'] });
    expect([store().clips.k1.hidden, store().clips.o1.hidden]).toEqual([true, undefined]);
    const before = Object.values(store().clips);
    link.applyMiniEdit({ op: 'dup', ids: ['k1', 'o1'] });
    const added = Object.values(store().clips).filter((c) => !before.includes(c));
    expect(added.map((c) => [c.folderId, c.track])).toEqual([['F1', 'tV1']]);
  });

  it('a dup without usable clips leaves the clipboard unpasted', () => {
    loadShow();
    link.applyMiniEdit({ op: 'copy', ids: ['k1'] });
    const count = Object.keys(store().clips).length;
    link.applyMiniEdit({ op: 'dup', ids: ['o1'] });
    expect(Object.keys(store().clips)).toHaveLength(count);
    link.applyMiniEdit({ op: 'paste' });
    expect(Object.keys(store().clips)).toHaveLength(count + 1);
  });

  it.each<[string, unknown[], number]>([
    ['an edit numbered 7 after acks up to 9 leaves 9', [{ op: 'sel', ids: [], n: 9 }, { op: 'sel', ids: ['k1'], n: 7 }], 9],
    ['an edit that changes nothing still counts', [{ op: 'move', p: { r1: { s: 1 } }, n: 4 }], 4],
    ['an unknown op counts, a number that is not finite does not', [{ op: 'zap', n: 3 }, { op: 'sel', n: 'x' }], 3],
    ['unparsable text and non-objects are ignored', ['{"op":"del","ids":["k1"],"n":5', '[1]', 5, null], 0],
  ])('ack: %s', (_name, edits, ack) => {
    loadShow();
    for (const edit of edits) link.applyMiniEdit(edit);
    expect(link.lastMiniAck()).toBe(ack);
    expect(store().clips.k1).toBeDefined();
  });

  it('does nothing without an active folder, but still counts the edit', () => {
    loadShow({ activeFolderId: 'gone' });
    link.applyMiniEdit({ op: 'nudge', ids: ['k1'], d: 5, n: 2 });
    expect([at('k1')?.startFrame, link.lastMiniAck()]).toEqual([10, 2]);
  });
});
