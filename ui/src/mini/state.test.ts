import { beforeEach, describe, expect, it } from 'vitest';
import type { Clip, Cue, Folder, Keyframe, Song, Track } from '../model/types';
import { colorResolver, createMiniLink, keyframeCurve, type MiniEnv, type MiniLink, type MiniSource } from './state';

const track = (id: string, name: string, kind: Track['kind'], locked = false): Track => ({ id, name, kind, locked });

const clip = (id: string, folderId: string, trackId: string, start: number, dur: number, extra: Partial<Clip> = {}): Clip => ({
  id,
  cueId: null,
  folderId,
  track: trackId,
  startFrame: start,
  durationFrames: dur,
  color: '',
  name: '',
  isMusic: false,
  musicId: null,
  audioUrl: null,
  audioData: null,
  audioMime: null,
  peaks: null,
  audioDuration: null,
  ...extra,
});

const cue = (id: string, name: string, color: string, oscAddress: string, mode: Cue['mode']): Cue => ({
  id,
  name,
  presetId: 'clips',
  protocol: 'OSC',
  oscAddress,
  mode,
  host: '127.0.0.1',
  port: 7000,
  color,
  args: [],
  enabled: true,
  triggerFrame: 0,
  durationFrames: 90,
  isFolder: false,
});

const folder = (id: string, name: string, color: string, offsetFrames: number, tracks: Track[]): Folder => ({
  id,
  name,
  isFolder: true,
  color,
  offsetFrames,
  children: [],
  tracks,
});

const song: Song = { id: 's1', name: 'Song', duration: 12, size: 1, peaks: [0, 0.5, 1], dataUrl: null } as Song;

/** A show of two folders; the active one has every kind of lane and clip the mini state tells apart. */
function show(): MiniSource {
  const clips: Record<string, Clip> = {
    k1: clip('k1', 'F1', 'tV1', 50, 25, { cueId: 'c1', color: '#000001', startOnly: true, follow: true, note: 'x' }),
    k2: clip('k2', 'F1', 'tV2', 10, 0, {
      cueId: 'c2',
      name: 'Tempo',
      color: '#00ff00',
      keyframes: [
        { t: 0, v: 20 },
        { t: 1 / 3, v: 260 },
        { t: 1, v: 500 },
      ],
    }),
    k3: clip('k3', 'F1', 'tV1', 100, 10, { cueId: 'c3', hidden: true }),
    k4: clip('k4', 'F1', 'tV1', 200, 5, { cueId: 'c3', startOnly: true }),
    m1: clip('m1', 'F1', 'tA', 0, 250, { isMusic: true, musicId: 's1', name: 'Song', audioOffset: -2, audioDuration: 10 }),
    n1: clip('n1', 'F1', 'tV1', 30, 4, { cueId: 'gone', color: 'var(--nowhere)' }),
    r1: clip('r1', 'F1', 'tR', 5, 5, { cueId: 'c1' }),
    o1: clip('o1', 'F2', 'uV', 0, 10, { cueId: 'c1' }),
  };
  return {
    fps: 25.4,
    offsetFrames: 90,
    transportMode: 'paused',
    running: false,
    ltc: { reading: false, locked: false } as MiniSource['ltc'],
    playingFolderId: 'F1',
    activeFolderId: 'F1',
    folders: [
      folder('F1', 'Show', 'var(--orange)', 90, [
        track('tV1', 'V1', 'video'),
        track('tV2', 'V2', 'video', true),
        track('tR', 'REC', 'rec'),
        track('tA', 'A1', 'audio'),
      ]),
      folder('F2', 'Encore', '#123456', 0, [track('uV', 'V1', 'video')]),
    ],
    cues: {
      c1: cue('c1', 'Intro', 'var(--neon-green)', '/composition/layers/2/clips/3/connect', 'trigger'),
      c2: cue('c2', '', 'var(--unknown)', '/composition/tempocontroller/tempo', 'float'),
      c3: cue('c3', 'Hit', '#abcdef', '/composition/decks/2/select', 'hold'),
    },
    clips,
    folderPlayheads: { F2: 40 },
    selectedClipIds: ['k1', 'o1', 'r1'],
    clipsClipboard: [],
    musicLibrary: [song],
    _history: [{}] as MiniSource['_history'],
    _future: [],
  };
}

const theme: Record<string, string> = { '--orange': ' #ff8800', '--neon-green': '#39ff14', '--neon-cyan': '#00e5ff' };
const env: MiniEnv = { colorOf: colorResolver((name) => theme[name] ?? ''), lang: 'en', accent: theme['--orange'] };

const GOLDEN =
  '{"fps":25,"off":90,"mode":"paused","running":false,"ltc":{"on":false,"locked":false},"playing":"F1","active":"F1",' +
  '"lang":"en","folders":[{"id":"F1","name":"Show","offset":90,"color":"#ff8800","ph":null,' +
  '"lanes":[{"id":"tV1","n":"V1","k":"v","lk":false},{"id":"tV2","n":"V2","k":"v","lk":true},{"id":"tA","n":"A1","k":"a","lk":false}],' +
  '"live":false,"clips":[' +
  '{"id":"m1","tr":"tA","ln":2,"start":0,"dur":250,"name":"Song","color":"#00e5ff","music":1,"ao":0,"ad":10,"wp":"08f"},' +
  '{"id":"k2","tr":"tV2","ln":1,"start":10,"dur":1,"name":"Tempo","color":"#00ff00","kf":[[0,0],[0.3333,0.5],[1,1]]},' +
  '{"id":"n1","tr":"tV1","ln":0,"start":30,"dur":4,"name":"","color":"#3dffa0"},' +
  '{"id":"k1","tr":"tV1","ln":0,"start":50,"dur":25,"name":"Intro","color":"#39ff14","slot":"Layer 2 · Column 3 · Clip 3","slotS":"L2 Col3 C3","fo":1,"note":1},' +
  '{"id":"k3","tr":"tV1","ln":0,"start":100,"dur":10,"name":"Hit","color":"#abcdef","slot":"Deck 2","slotS":"D2","hid":1,"hold":1},' +
  '{"id":"k4","tr":"tV1","ln":0,"start":200,"dur":5,"name":"Hit","color":"#abcdef","slot":"Deck 2","slotS":"D2","so":1,"hold":1}],' +
  '"cues":[{"start":5,"name":"Intro"},{"start":10,"name":"Tempo"},{"start":50,"name":"Intro"},{"start":200,"name":"Hit"}]},' +
  '{"id":"F2","name":"Encore","offset":0,"color":"#123456","ph":40}],' +
  '"sel":["k1"],"cb":false,"undo":true,"redo":false,"ack":0}';

let link: MiniLink;

beforeEach(() => {
  link = createMiniLink();
});

describe('buildMiniState', () => {
  it('writes the fixture show as the golden text', () => {
    expect(link.buildMiniState(show(), env)).toBe(GOLDEN);
    // An active folder that is gone: the first one stands in.
    link.resetMiniState();
    expect(link.buildMiniState({ ...show(), activeFolderId: 'gone' }, env)).toBe(GOLDEN);
  });

  it('gives null while nothing changed, and the text again after a reset', () => {
    const state = show();
    expect(link.buildMiniState(state, env)).toBe(GOLDEN);
    expect(link.buildMiniState(state, env)).toBeNull();
    // New objects with the same content: rebuilt, but the same text is not handed on again.
    expect(link.buildMiniState({ ...state, clips: { ...state.clips }, folders: [...state.folders] }, env)).toBeNull();
    link.resetMiniState();
    expect(link.buildMiniState(state, env)).toBe(GOLDEN);
  });

  it.each<[string, (state: MiniSource) => MiniSource, string]>([
    ['the selection', (s) => ({ ...s, selectedClipIds: ['k2', 'k4'] }), '"sel":["k2","k4"]'],
    ['the clipboard', (s) => ({ ...s, clipsClipboard: [{} as never] }), '"cb":true'],
    ['the redo depth', (s) => ({ ...s, _future: [{}] as MiniSource['_future'] }), '"redo":true'],
    ['the running flag', (s) => ({ ...s, running: true }), '"live":true'],
    ['the LTC flags', (s) => ({ ...s, ltc: { ...s.ltc, reading: true } }), '"ltc":{"on":true,"locked":false}'],
    ['the active folder', (s) => ({ ...s, activeFolderId: 'F2' }), '"active":"F2"'],
  ])('sends a change of %s', (_name, change, part) => {
    const state = show();
    link.buildMiniState(state, env);
    expect(link.buildMiniState(change(state), env)).toContain(part);
  });

  it('sends a new state when only the ack rose', () => {
    const state = show();
    link.buildMiniState(state, env);
    link.applyMiniEdit('{"op":"nothing-known","n":4}');
    expect(link.buildMiniState(state, env)).toContain('"ack":4}');
    expect(link.buildMiniState(state, env)).toBeNull();
  });
});

describe('keyframeCurve', () => {
  const ramp = (count: number, scale = 1): Keyframe[] =>
    Array.from({ length: count }, (_, i) => ({ t: count > 1 ? i / (count - 1) : 0, v: (scale * i) / Math.max(1, count - 1) }));

  it.each([
    ['240 points: all of them', 240, 1, 240],
    ['241 points: every second, the last among them', 241, 2, 121],
    ['600 points: every third and the last', 600, 3, 201],
  ])('%s', (_name, count, k, length) => {
    const points = ramp(count);
    const curve = keyframeCurve(points, '/composition/layers/1/video/opacity');
    expect(curve).toHaveLength(length);
    expect(curve[1][0]).toBe(Math.round(points[k].t * 1e4) / 1e4);
    expect(curve[curve.length - 1]).toEqual([1, 1]);
  });

  it.each<[string, string, Keyframe[], Array<[number, number]>]>([
    ['the address range', '/composition/tempocontroller/tempo', [{ t: 0, v: 140 }, { t: 1, v: 600 }], [[0, 0.25], [1, 1]]],
    ['0..1 widened to the values', '/no/such/address', [{ t: 0, v: -1 }, { t: 0.5, v: 0 }, { t: 1, v: 3 }], [[0, 0], [0.5, 0.25], [1, 1]]],
    ['0..1 when the values stay inside', '/no/such/address', [{ t: 0.12344, v: 0.5 }, { t: 1, v: 1 / 3 }], [[0.1234, 0.5], [1, 0.333]]],
  ])('scales values into %s', (_name, address, points, curve) => {
    expect(keyframeCurve(points, address)).toEqual(curve);
  });

  it('keeps one curve per keyframe list and address', () => {
    const points = ramp(3, 100);
    const scale = '/composition/layers/1/video/effects/transform/scale';
    expect(keyframeCurve(points, scale)).toBe(keyframeCurve(points, scale));
    expect(keyframeCurve(points, '/no/such/address')).not.toEqual(keyframeCurve(points, scale));
  });
});
