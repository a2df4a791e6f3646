// The remote state the web remote page reads at "/state". The golden text under golden/ is the
// contract with that page: regenerate it with
// ORV_UPDATE_GOLDEN=1 npx vitest run tests/remote-state.test.ts after a deliberate change.
import { readFileSync, writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { emptyMap } from '../src/model/maps';
import type { Clip, Cue, Folder, StoreData, Track } from '../src/model/types';
import { initialData } from '../src/store/defaults';
import { buildRemoteState, RemotePublisher, type RemoteEnv, type RemoteSource } from '../src/app/remoteState';

const GOLDEN = new URL('./golden/remote-state.json', import.meta.url);
const UPDATE = process.env.ORV_UPDATE_GOLDEN === '1';

const track = (id: string, kind: Track['kind']): Track => ({ id, name: id, kind, locked: false });

function folder(id: string, color: string, offsetFrames: number, tracks: Track[]): Folder {
  return { id, name: `Song ${id}`, isFolder: true, color, offsetFrames, children: [], tracks };
}

function cue(id: string, name: string, color: string): Cue {
  return {
    id,
    name,
    presetId: 'custom',
    protocol: 'OSC',
    oscAddress: '/composition/layers/1/clips/1/connect',
    mode: 'trigger',
    host: '127.0.0.1',
    port: 7000,
    color,
    args: [],
    enabled: true,
    triggerFrame: 0,
    durationFrames: 30,
    isFolder: false,
  };
}

function clip(id: string, cueId: string | null, folderId: string, trackId: string, start: number, duration: number, extra: Partial<Clip> = {}): Clip {
  return {
    id,
    cueId,
    folderId,
    track: trackId,
    startFrame: start,
    durationFrames: duration,
    color: '#ff00aa',
    name: `clip ${id}`,
    isMusic: false,
    musicId: null,
    audioUrl: null,
    audioData: null,
    audioMime: null,
    peaks: null,
    audioDuration: null,
    ...extra,
  };
}

function show(): RemoteSource {
  const cues = emptyMap<Cue>();
  for (const c of [cue('q1', 'Intro', '#112233'), cue('q2', '', 'var(--orange)'), cue('q3', '', '')]) cues[c.id] = c;
  const clips = emptyMap<Clip>();
  for (const c of [
    clip('k2', 'q2', 'fA', 'V1', 90, 0), // no cue name: the clip's; a var() colour: the fallback colour
    clip('k1', 'q1', 'fA', 'V1', 30, 60),
    clip('k3', 'q3', 'fA', 'V1', 200, 10, { name: '', color: 'var(--neon-green)' }), // no names at all
    clip('hid', 'q1', 'fA', 'V1', 10, 10, { hidden: true }),
    clip('rec', 'q1', 'fA', 'R1', 10, 10),
    clip('gone', 'deleted', 'fA', 'V1', 300, 20), // its cue was deleted: a clip, not a cue
    clip('m1', null, 'fA', 'A1', 0, 900, {
      isMusic: true,
      musicId: 's1',
      name: 'Opening song',
      color: '#22d3ee',
      peaks: [0, 0.2, 0.4, 0.6, 0.8, 1],
      audioOffset: -2,
      audioDuration: 36.5,
    }),
    clip('m2', null, 'fA', 'lost', 950, 30, { isMusic: true, name: 'No peaks', peaks: [] }),
    clip('b1', 'q1', 'fB', 'V1', 5, 20),
  ])
    clips[c.id] = c;
  const playheads = emptyMap<number>();
  playheads.fA = 120;
  return {
    ...initialData(),
    fps: 29.97,
    offsetFrames: 900,
    transportMode: 'playing',
    running: true,
    ltc: { ...initialData().ltc, reading: true, locked: false },
    playingFolderId: 'fA',
    activeFolderId: 'fB',
    folders: [
      folder('fA', '#aa5500', 0, [track('V1', 'video'), track('R1', 'rec'), track('A1', 'audio')]),
      folder('fB', 'var(--neon-cyan)', 900, [track('V1', 'video')]),
      folder('fC', 'crimson', 1800, []),
    ],
    cues,
    clips,
    folderPlayheads: playheads,
  } satisfies StoreData;
}

const env = (patch: Partial<RemoteEnv> = {}): RemoteEnv => ({
  accent: ' #4d8bff ',
  accentRgb: '',
  skin: 'dark',
  lang: 'en',
  texts: { play: 'Play', nextCue: 'Next cue' },
  cssVar: (name) => (name === '--neon-cyan' ? ' #38d8ff' : ''),
  cueFallback: 'cue',
  clipFallback: 'clip',
  ...patch,
});

describe('remote state', () => {
  it('matches the golden text', () => {
    const text = buildRemoteState(show(), env());
    const pretty = JSON.stringify(JSON.parse(text), null, 2) + '\n';
    if (UPDATE) writeFileSync(GOLDEN, pretty);
    // Compact, and in the golden's member order.
    expect(text).toBe(JSON.stringify(JSON.parse(readFileSync(GOLDEN, 'utf8'))));
  });

  it('falls back for an unset accent and skin and for a frame rate of 0', () => {
    const state = { ...show(), fps: 0, folders: [] };
    const built = JSON.parse(buildRemoteState(state, env({ accent: '', skin: '' })));
    expect(built).toMatchObject({ fps: 30, accent: '#4d8bff', accentRgb: '77,139,255', skin: 'dark', folders: [] });
  });
});

describe('remote state publishing', () => {
  it('builds only after a change of its sources and returns only a changed text', () => {
    const publisher = new RemotePublisher();
    let builds = 0;
    const counted = () => {
      builds += 1;
      return env();
    };
    const theme = { id: 'blue' };
    let state = show();
    expect(publisher.publish(state, theme, counted, 'en')).not.toBeNull();
    expect(publisher.publish(state, theme, counted, 'en')).toBeNull();
    expect(builds).toBe(1);

    // A new object with the same content: built again, but the text is the same.
    state = { ...state, folders: [...state.folders] };
    expect(publisher.publish(state, theme, counted, 'en')).toBeNull();
    expect(builds).toBe(2);

    // The accent changed on the page: the new theme object makes the next round look again.
    expect(publisher.publish(state, { id: 'red' }, () => env({ accent: '#ff2e2e' }), 'en')).toContain('"accent":"#ff2e2e"');

    state = { ...state, ltc: { ...state.ltc, locked: true } };
    expect(publisher.publish(state, { id: 'red' }, () => env({ accent: '#ff2e2e' }), 'en')).toContain('"locked":true');

    publisher.reset();
    expect(publisher.publish(state, { id: 'red' }, () => env({ accent: '#ff2e2e' }), 'en')).not.toBeNull();
  });
});
