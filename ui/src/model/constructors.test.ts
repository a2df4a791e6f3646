import { describe, expect, it } from 'vitest';
import {
  cleanFollowClips,
  cleanKeyframes,
  cleanNote,
  cleanSongNotes,
  oscArgNumber,
  toNumber,
} from './cleaners';
import { defaultTracks, makeClip, makeCue, makeFolder, makeTrack } from './constructors';
import { folderExtent, folderPlayhead, parseClipConnect, parseColumnConnect, readMidiRecPrefs, strictTolerance } from './helpers';
import { ID_ALPHABET, makeId } from './ids';
import type { Clip, ClipMap } from './types';

describe('ids', () => {
  it('draws ids of the asked length from the alphabet', () => {
    for (const length of [6, 8]) {
      const id = makeId(length);
      expect(id).toHaveLength(length);
      for (const ch of id) expect(ID_ALPHABET).toContain(ch);
    }
    expect(ID_ALPHABET).toHaveLength(64);
    expect(new Set(Array.from({ length: 200 }, () => makeId(8))).size).toBe(200);
  });
});

describe('makeCue', () => {
  it.each([
    [
      'no options',
      {},
      { oscAddress: '', args: [{ type: 'int', value: 1 }], mode: 'trigger', color: 'var(--neon-green)', presetId: 'clips' },
    ],
    [
      'a float preset',
      { presetId: 'layer_opacity' },
      { oscAddress: '/composition/layers/1/video/opacity', args: [{ type: 'float', value: 1 }], mode: 'float', color: 'var(--neon-purple)' },
    ],
    ['the tempo preset', { presetId: 'tempo' }, { args: [{ type: 'float', value: 120 }], mode: 'float' }],
    [
      'a layer clear address',
      { oscAddress: '/composition/layers/2/clear' },
      { oscAddress: '/composition/layers/2/clear', args: [{ type: 'int', value: 1 }], mode: 'trigger' },
    ],
    ['an unknown press address', { oscAddress: '/my/thing/play' }, { args: [{ type: 'int', value: 1 }], mode: 'trigger' }],
    ['an unknown value address', { oscAddress: '/my/thing/level' }, { args: [{ type: 'float', value: 1 }], mode: 'trigger' }],
    ['a text address', { oscAddress: '/composition/layers/1/name' }, { args: [{ type: 'string', value: '' }] }],
    [
      'given zero and false values',
      { host: '', port: 0, enabled: false, triggerFrame: 0, durationFrames: 0, name: '', args: [] },
      { host: '', port: 0, enabled: false, triggerFrame: 0, durationFrames: 0, name: 'New Cue', args: [{ type: 'int', value: 1 }] },
    ],
  ])('%s', (_label, options, want) => {
    const cue = makeCue(options as Parameters<typeof makeCue>[0]);
    expect(cue).toMatchObject(want);
  });

  it('fills every default', () => {
    const cue = makeCue();
    expect(cue).toMatchObject({
      name: 'New Cue',
      protocol: 'OSC',
      host: '127.0.0.1',
      port: 7000,
      enabled: true,
      triggerFrame: 0,
      durationFrames: 90,
      isFolder: false,
    });
    expect(cue.id).toHaveLength(8);
  });
});

describe('folders, tracks and clips', () => {
  it('makes a folder with the four default tracks', () => {
    const folder = makeFolder();
    expect(folder).toMatchObject({ name: 'New Folder', isFolder: true, color: 'var(--orange)', offsetFrames: 0, children: [] });
    expect(folder.tracks.map((t) => [t.name, t.kind])).toEqual([
      ['V3', 'video'],
      ['V2', 'video'],
      ['V1', 'video'],
      ['A1', 'audio'],
    ]);
    expect(new Set(defaultTracks().map((t) => t.id)).size).toBe(4);
    expect(makeTrack('R1', 'rec')).toMatchObject({ name: 'R1', kind: 'rec', locked: false });
  });

  it('makes a clip whose audio fields default to null', () => {
    const clip = makeClip('c1', 't1', 10, 20, 'red', 'Clip');
    expect(clip).toMatchObject({ cueId: 'c1', track: 't1', startFrame: 10, durationFrames: 20, isMusic: false });
    for (const key of ['musicId', 'audioUrl', 'audioData', 'audioMime', 'peaks', 'audioDuration'] as const) {
      expect(clip[key]).toBeNull();
    }
    expect(makeClip(null, 't', 0, 1, 'c', 'n', { isMusic: true, musicId: 's' })).toMatchObject({ isMusic: true, musicId: 's' });
  });
});

describe('cleaners', () => {
  it('keeps finite keyframes, clamped and sorted', () => {
    expect(cleanKeyframes([{ t: 2, v: 1 }, { t: -1, v: 0 }, { t: 0.5, v: Number.NaN }, { t: '0.3', v: 1 }, null])).toEqual([
      { t: 0, v: 0 },
      { t: 1, v: 1 },
    ]);
    expect(cleanKeyframes('no')).toBeUndefined();
  });

  it('drops follow clips out of range and gives nothing when none remains', () => {
    expect(cleanFollowClips([{ layer: 0, secs: 3 }, { layer: 2, secs: 0 }])).toBeUndefined();
    expect(cleanFollowClips([{ layer: 2.4, secs: 1.23456, rel: 1, mode: 'loop' }, { layer: 3, secs: 5, rel: true, mode: 'bad' }])).toEqual([
      { layer: 2, secs: 1.235, mode: 'loop' },
      { layer: 3, secs: 5, rel: true },
    ]);
    expect(cleanFollowClips({})).toBeUndefined();
  });

  it('cleans note text', () => {
    expect(cleanNote('  a\r\nb\rc\u0001\td  ')).toBe('a\nb\nc\td');
    expect(cleanNote('x'.repeat(3000))).toHaveLength(2000);
    expect(cleanNote(5)).toBe('');
  });

  it('cleans song note trees', () => {
    const notes = cleanSongNotes([
      { id: '', text: 7, t: '1.23456', children: [{ id: 'x'.repeat(30), text: 'a', t: '' }, 'skip'] },
      [],
      { id: 'b', text: 'b', t: -1 },
    ]);
    expect(notes).toHaveLength(2);
    expect(notes[0].id).toHaveLength(6);
    expect(notes[0]).toMatchObject({ text: '7', t: 1.235 });
    expect(notes[0].children).toEqual([{ id: 'x'.repeat(24), text: 'a', t: null }]);
    expect(notes[1]).toEqual({ id: 'b', text: 'b', t: null, children: [] });
    expect(cleanSongNotes(Array.from({ length: 70 }, () => ({})))).toHaveLength(60);
  });

  it.each([
    [null, 5],
    [undefined, 5],
    [true, 5],
    ['  ', 5],
    ['12', 12],
    [Number.POSITIVE_INFINITY, 5],
    [0, 0],
  ])('toNumber(%j, 5) = %d', (value, n) => {
    expect(toNumber(value, 5)).toBe(n);
  });

  it.each([
    [3, 3],
    [{ type: 'float', value: 0.5 }, 0.5],
    [{ val: '2' }, 2],
    ['level -3.5e1 dB', -35],
    ['none', Number.NaN],
    [null, Number.NaN],
  ])('oscArgNumber(%j)', (arg, n) => {
    expect(oscArgNumber(arg)).toEqual(n);
  });
});

describe('address and playhead helpers', () => {
  it('parses clip and column connect addresses', () => {
    expect(parseClipConnect(' /composition/layers/2/clips/5/connect ')).toEqual({ layer: 2, clip: 5 });
    expect(parseClipConnect('/composition/layers/2/clips/5/select')).toBeNull();
    expect(parseColumnConnect('/composition/columns/3/connect')).toEqual({ column: 3 });
    expect(parseColumnConnect('/composition/groups/1/columns/3/connect')).toEqual({ column: 3, group: 1 });
    expect(parseColumnConnect('/composition/columns/x/connect')).toBeNull();
  });

  it('gives 0 for a folder that is not playing while another plays', () => {
    const state = { playingFolderId: 'A', currentFrame: 500, folderPlayheads: Object.create(null) };
    expect(folderPlayhead(state, 'B')).toBe(0);
    expect(folderPlayhead(state, 'A')).toBe(500);
    expect(folderPlayhead({ ...state, playingFolderId: null }, 'B')).toBe(500);
    expect(folderPlayhead({ ...state, folderPlayheads: { B: 70 } }, 'B')).toBe(70);
  });

  it('reads recording preferences with their defaults', () => {
    const storage = (value: string | null) => ({ getItem: () => value });
    const defaults = { midi: true, osc: true, fire: false, shown: true, pad: 'auto', follow: false, replace: true };
    expect(readMidiRecPrefs(storage(null))).toEqual(defaults);
    expect(readMidiRecPrefs(storage('{bad'))).toEqual(defaults);
    expect(readMidiRecPrefs(storage('{"midi":false,"fire":true,"pad":"hold","follow":true}'))).toMatchObject({
      midi: false,
      fire: true,
      pad: 'hold',
      follow: false,
    });
    expect(readMidiRecPrefs(storage('{"fv":2,"follow":true}')).follow).toBe(true);
  });

  it('gives a strict tolerance of a fifth of a second, at least 2 frames', () => {
    expect(strictTolerance(25)).toBe(5);
    expect(strictTolerance(0)).toBe(6);
    expect(strictTolerance(5)).toBe(2);
  });
});

describe('follow-mode lookups', () => {
  it('prefers the clip\'s own mode, then the one learned for its Resolume clip', async () => {
    const { useStore } = await import('../store/useStore');
    const { clipFollowMode, clipFollowModeOfCue, columnFollowMode } = await import('./helpers');
    const learned = Object.assign(Object.create(null), {
      '/composition/layers/2/clips/3': 'loop',
      '/composition/groups/1/layers/2/clips/4': 'once',
      '/composition/layers/9/clips/9': 'bad',
    });
    useStore.setState({ followModes: learned });
    const clip = makeClip('c', 't', 0, 1, '', '');
    expect(clipFollowMode({ ...clip, followMode: 'hold' }, '/composition/layers/2/clips/3')).toBe('hold');
    expect(clipFollowMode(clip, '/composition/layers/2/clips/3')).toBe('loop');
    expect(clipFollowMode(clip, '/composition/layers/9/clips/9')).toBe('');
    expect(clipFollowModeOfCue(clip, '/composition/layers/2/clips/3/connect')).toBe('loop');
    expect(clipFollowModeOfCue(clip, '/composition/layers/2/clips/3/select')).toBe('');
    expect(columnFollowMode({ layer: 2, secs: 1 }, 3)).toBe('loop');
    expect(columnFollowMode({ layer: 2, secs: 1, rel: true, group: 1 }, 4)).toBe('once');
    expect(columnFollowMode({ layer: 2, secs: 1, mode: 'random' }, 3)).toBe('random');
  });
});

describe('folderExtent', () => {
  const clip = (id: string, folderId: string, startFrame: number, durationFrames: number, more: Partial<Clip> = {}): Clip => ({
    ...makeClip(null, 'v1', startFrame, durationFrames, '#fff', id),
    id,
    folderId,
    ...more,
  });

  it('ends at the last visible clip, stops only with visible music, and follows every new clips map', () => {
    const first: ClipMap = {
      a: clip('a', 'f1', 0, 100),
      b: clip('b', 'f1', 50, 200, { hidden: true }),
      m: clip('m', 'f1', 10, 40, { isMusic: true }),
      o: clip('o', 'f2', 0, 900),
    };
    expect(folderExtent({ clips: first }, 'f1')).toEqual({ end: 100, stops: true });
    expect(folderExtent({ clips: first }, 'f2')).toEqual({ end: 900, stops: false });
    expect(folderExtent({ clips: first }, 'none')).toEqual({ end: 0, stops: false });

    // An edit gives a new map; the extent read before it must not be handed out again.
    const moved: ClipMap = {
      ...first,
      a: clip('a', 'f1', 500, 100),
      m: clip('m', 'f1', 10, 40, { isMusic: true, hidden: true }),
    };
    expect(folderExtent({ clips: moved }, 'f1')).toEqual({ end: 600, stops: false });
    expect(folderExtent({ clips: first }, 'f1')).toEqual({ end: 100, stops: true });
  });
});
