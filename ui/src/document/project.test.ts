import { beforeEach, describe, expect, it } from 'vitest';
import { setBlobReleaser } from '../model/live';
import { freshStore, store, type Harness } from '../store/testKit';
import { useStore } from '../store/useStore';
import { validateProjectData } from './project';

let h: Harness;
beforeEach(() => {
  h = freshStore();
});

/** A minimal document with the given parts. */
function doc(parts: Record<string, unknown> = {}): Record<string, unknown> {
  return { __format: 'orvalis-project', version: 1, ...parts };
}

const folder = (id: string, children: string[] = [], extra: Record<string, unknown> = {}) => ({
  id,
  name: id,
  isFolder: true,
  children,
  tracks: [
    { id: `${id}v`, name: 'V1', kind: 'video', locked: false },
    { id: `${id}a`, name: 'A1', kind: 'audio', locked: false },
  ],
  ...extra,
});

const cue = (extra: Record<string, unknown> = {}) => ({ name: 'Cue', oscAddress: '/composition/layers/1/clips/1/connect', mode: 'trigger', ...extra });

describe('exportProject', () => {
  it('writes the keys in their fixed order and leaves out run-time members', () => {
    const songId = store().addMusic({ name: 'Song', duration: 2, dataUrl: '@@AUDIO:a1@@', url: 'blob:x' });
    const audio = store().folders[0].tracks.find((t) => t.kind === 'audio')!.id;
    const clipId = store().placeMusicClip({ musicId: songId }, audio, 0)!;
    store().updateResolume(store().resolumeInstances[0].id, { connecting: true });
    store().updateLtc({ reading: true });
    const out = store().exportProject({ projectName: 'Named' });
    expect(Object.keys(out)).toEqual([
      '__format',
      'version',
      'savedAt',
      'projectName',
      'fps',
      'offsetFrames',
      'tracks',
      'ltc',
      'panels',
      'folders',
      'cues',
      'clips',
      'musicLibrary',
      'resolumeInstances',
      'oscInputs',
      'oscOutputs',
      'oscAddresses',
      'activeFolderId',
    ]);
    expect(out.projectName).toBe('Named');
    expect(out.savedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(out.clips[clipId]).not.toHaveProperty('audioUrl');
    expect(out.clips[clipId].audioData).toBeNull();
    expect(out.musicLibrary[0]).not.toHaveProperty('url');
    expect(out.resolumeInstances[0]).not.toHaveProperty('connecting');
    expect(out.ltc).not.toHaveProperty('reading');
    expect(out.panels).not.toHaveProperty('touchosc');
    // the store's own records are untouched
    expect(store().clips[clipId].audioUrl).toBe('blob:x');
  });

  it('loads back what it wrote', () => {
    const cueId = store().addCue({ presetId: 'layer_opacity', name: 'Fade' });
    const track = store().folders[0].tracks[0].id;
    const clipId = store().placeClip(cueId, track, 12)!;
    const text = JSON.stringify(store().exportProject());
    freshStore();
    store().importProject(JSON.parse(text));
    expect(store().cues[cueId]).toMatchObject({ name: 'Fade', mode: 'float' });
    expect(store().clips[clipId]).toMatchObject({ startFrame: 12, keyframes: [{ t: 0, v: 1 }, { t: 1, v: 1 }] });
    expect(store().folders[0].children).toEqual([cueId]);
  });
});

describe('validateProjectData', () => {
  it.each([
    [null, 'The file is empty or not JSON.'],
    ['text', 'The file is empty or not JSON.'],
    [[], 'The file is empty or not JSON.'],
    [{ __format: 'other' }, 'Not an Orvalis project file (.orvl).'],
    [doc({ folders: {} }), 'The folder data is damaged.'],
    [doc({ cues: [] }), 'The cue data is damaged.'],
    [doc({ clips: 'x' }), 'The clip data is damaged.'],
    [doc({ musicLibrary: {} }), 'The music data is damaged.'],
    [doc({ folders: null, cues: null, clips: null, musicLibrary: null }), null],
    [doc(), null],
  ])('%j', (value, reason) => {
    expect(validateProjectData(value)).toBe(reason);
  });

  it('refuses a damaged document and leaves the open show as it was', () => {
    store().addCue();
    const before = store().cues;
    expect(() => store().importProject(doc({ cues: [] }))).toThrow('The cue data is damaged.');
    expect(store().cues).toBe(before);
  });
});

describe('repair on load', () => {
  it('makes one folder "Main" when the document has none', () => {
    store().importProject(doc());
    expect(store().folders.map((f) => f.name)).toEqual(['Main']);
    expect(store().activeFolderId).toBe(store().folders[0].id);
  });

  it('renews a repeated folder id; clips naming it land in the first folder', () => {
    store().importProject(
      doc({
        folders: [folder('F1', ['c1']), folder('F1', ['c2'])],
        cues: { c1: cue(), c2: cue() },
        clips: { k2: { cueId: 'c2', folderId: 'F1', track: 'F1v', startFrame: 0, durationFrames: 5 } },
      }),
    );
    const [first, second] = store().folders;
    expect(first.id).toBe('F1');
    expect(second.id).not.toBe('F1');
    expect(second.id).toHaveLength(8);
    expect(store().clips.k2.folderId).toBe('F1');
  });

  it('places each cue in exactly one folder', () => {
    store().importProject(
      doc({
        folders: [folder('A', ['both']), folder('B', ['both'])],
        cues: { both: cue(), used: cue(), loose: cue() },
        clips: { k: { cueId: 'used', folderId: 'B', track: 'Bv' } },
      }),
    );
    const [a, b] = store().folders;
    expect(a.children).toEqual(['both', 'loose']);
    expect(b.children).toEqual(['used']);
  });

  it.each([
    [{ durationFrames: 0 }, 1],
    [{}, 25],
    [{ durationFrames: 12.6 }, 13],
  ])('loads clip duration %j as %d at 25 fps', (extra, frames) => {
    store().importProject(
      doc({ fps: 25, folders: [folder('A', ['c'])], cues: { c: cue() }, clips: { k: { cueId: 'c', folderId: 'A', ...extra } } }),
    );
    expect(store().clips.k.durationFrames).toBe(frames);
  });

  it('repairs clip references: unknown folder, unknown track, unknown cue', () => {
    store().importProject(
      doc({
        folders: [folder('A', ['c'])],
        cues: { c: cue() },
        clips: {
          lost: { cueId: 'c', folderId: 'nowhere', track: 'gone', startFrame: -4, fired: true },
          truthy: { isMusic: 'yes', cueId: 'c', folderId: 'A', note: ' x ', follow: true, hidden: 1 },
          orphan: { cueId: 'missing', folderId: 'A' },
        },
      }),
    );
    expect(store().clips.lost).toMatchObject({ folderId: 'A', track: 'Av', startFrame: 0 });
    expect(store().clips.lost).not.toHaveProperty('fired');
    expect(store().clips.truthy).toMatchObject({ isMusic: false, note: 'x', follow: true });
    expect(store().clips.truthy).not.toHaveProperty('hidden');
    expect('orphan' in store().clips).toBe(false);
  });

  it('gives a music clip of a library song the song\'s audio back', () => {
    store().importProject(
      doc({
        folders: [folder('A')],
        musicLibrary: [{ id: 's1', name: 'Song', duration: 4, peaks: [1, 2], dataUrl: '@@AUDIO:a7@@' }],
        clips: { m: { isMusic: true, musicId: 's1', folderId: 'A', track: 'nope', audioData: null, note: 'drop', hidden: true } },
      }),
      { audioUrls: { a7: 'blob:a7' } },
    );
    const clip = store().clips.m;
    expect(clip).toMatchObject({
      track: 'Aa',
      audioData: '@@AUDIO:a7@@',
      audioUrl: 'blob:a7',
      peaks: [1, 2],
      audioDuration: 4,
    });
    expect(clip).not.toHaveProperty('note');
    expect(clip).not.toHaveProperty('hidden');
    expect(store().musicLibrary[0].url).toBe('blob:a7');
  });

  it.each([
    ['a float address', { oscAddress: '/composition/layers/1/video/opacity', mode: undefined }, false, 'float'],
    ['keyframes on a clip', { oscAddress: '/x/y', mode: 'weird' }, true, 'float'],
    ['neither', { oscAddress: '/composition/layers/1/clips/1/connect', mode: undefined }, false, 'trigger'],
    ['a valid mode', { oscAddress: '/composition/layers/1/video/opacity', mode: 'hold' }, false, 'hold'],
  ])('gives a cue with %s its mode', (_label, extra, keyframes, mode) => {
    store().importProject(
      doc({
        folders: [folder('A', ['c'])],
        cues: { c: cue(extra) },
        clips: { k: { cueId: 'c', folderId: 'A', ...(keyframes ? { keyframes: [{ t: 0, v: 1 }] } : {}) } },
      }),
    );
    expect(store().cues.c.mode).toBe(mode);
  });

  it('fills cue defaults and lets the map key win over a stored id', () => {
    store().importProject(doc({ cues: { k1: { id: 'other', args: 'x', durationFrames: -3, enabled: 0 }, f: { isFolder: true } } }));
    expect(store().cues.k1).toMatchObject({
      id: 'k1',
      name: 'Cue',
      protocol: 'OSC',
      oscAddress: '',
      enabled: true,
      args: [{ type: 'int', value: 1 }],
      durationFrames: 1,
      triggerFrame: 0,
      color: 'var(--neon-green)',
      mode: 'trigger',
    });
    expect('f' in store().cues).toBe(false);
  });

  it.each([
    ['a number', 5],
    ['a text', 'int 0'],
    ['an object', { type: 'int', value: 0 }],
    ['true', true],
  ])('drops release arguments, clip arguments and extra messages given as %s (the compiler threw on them)', (_name, bad) => {
    store().importProject(
      doc({
        folders: [folder('F', ['h', 't'])],
        cues: { h: cue({ mode: 'hold', upArgs: bad }), t: cue({ more: bad }) },
        clips: { k: { cueId: 'h', folderId: 'F', args: bad, upArgs: bad }, j: { cueId: 't', folderId: 'F', args: bad } },
      }),
    );
    const { cues, clips } = store();
    expect(cues.h).not.toHaveProperty('upArgs');
    expect(cues.t).not.toHaveProperty('more');
    expect(clips.k).not.toHaveProperty('args');
    expect(clips.k).not.toHaveProperty('upArgs');
    expect(clips.j).not.toHaveProperty('args');
  });

  it('keeps usable release arguments and extra messages, repairing their entries', () => {
    const up = [{ type: 'int', value: 0 }, 'junk', { type: 'float', value: 0.5 }];
    store().importProject(
      doc({
        folders: [folder('F', ['h', 't'])],
        cues: {
          h: cue({ mode: 'hold', upArgs: up }),
          t: cue({ more: [{ address: '/a/resync', args: 'x' }, { address: 7 }, 'junk', { address: '/b', args: up }] }),
        },
        clips: { k: { cueId: 'h', folderId: 'F', upArgs: up, args: [] } },
      }),
    );
    const { cues, clips } = store();
    expect(cues.h.upArgs).toEqual([up[0], up[2]]);
    expect(cues.t.more).toEqual([
      { address: '/a/resync', args: [] },
      { address: '/b', args: [up[0], up[2]] },
    ]);
    expect(clips.k.upArgs).toEqual([up[0], up[2]]);
    expect(clips.k.args).toEqual([]);
  });

  it.each([
    [2024, '2024'],
    [0, '0'],
    ['Show', 'Show'],
    ['', 'Untitled'],
    [null, 'Untitled'],
  ])('loads the project name %j as %j (a number was read as "Untitled")', (name, loaded) => {
    store().importProject(doc({ projectName: name }));
    expect(store().projectName).toBe(loaded);
  });

  it('renews repeated or empty song ids and repairs tracks', () => {
    store().importProject(
      doc({
        musicLibrary: [{ id: 's', name: 'one' }, { id: 's' }, 'junk', { id: '', duration: -3, size: '12' }],
        tracks: [{ id: '', name: '', kind: 'weird' }],
        folders: [folder('A'), { id: 'B', tracks: [{ id: 't', kind: 'rec', locked: 'yes', extra: 1 }] }, { id: 'C' }],
      }),
    );
    const songs = store().musicLibrary;
    expect(songs.map((s) => s.name)).toEqual(['one', 'Untitled', 'Untitled']);
    expect(new Set(songs.map((s) => s.id)).size).toBe(3);
    expect(songs[0].id).toBe('s');
    expect(songs[2]).toMatchObject({ duration: 0, size: 12 });
    const [, b, c] = store().folders;
    expect(b.tracks).toEqual([{ id: 't', name: 'V', kind: 'rec', locked: false, extra: 1 }]);
    expect(c.tracks).toHaveLength(1);
    expect(c.tracks[0]).toMatchObject({ name: 'V', kind: 'video', locked: false });
    expect(c.tracks[0].id).toHaveLength(6);
    expect(c).toMatchObject({ name: 'Folder', color: 'var(--orange)', offsetFrames: 0, children: [] });
  });

  it.each([
    ['resolumeInstances', 7001],
    ['oscInputs', 7000],
  ] as const)('loads a port of 70000 in %s as %d', (key, port) => {
    store().importProject(doc({ [key]: [{ id: 'e1', name: 'x', host: 'h', port: 70000 }] }));
    expect(store()[key][0].port).toBe(port);
  });

  it('keeps the current endpoints, LTC devices and TouchOSC flag where the document has none', () => {
    store().setPanel('touchosc', true);
    store().updateLtc({ audioInput: 'Mic' });
    const outs = store().resolumeInstances;
    store().importProject(doc({ resolumeInstances: [], ltc: { frames: -1, reading: true }, panels: { waveform: true, touchosc: false } }));
    expect(store().resolumeInstances.map((o) => o.id)).toEqual(outs.map((o) => o.id));
    expect(store().ltc).toMatchObject({ audioInput: 'Mic', frames: 30, reading: false });
    expect(store().panels).toMatchObject({ waveform: true, touchosc: true });
  });

  it('installs the show with the transport stopped, no history and not dirty', async () => {
    store().addCue();
    store().importProject(doc({ fps: 24, folders: [folder('A', [], { offsetFrames: 100 })] }));
    await settle();
    expect(store()).toMatchObject({ dirty: false, _history: [], running: false, currentFrame: 0, fps: 24, offsetFrames: 100 });
    expect(h.commands.slice(-2)).toEqual([
      { cmd: 'tc_set_fps', args: { fps: 24 } },
      { cmd: 'tc_set_offset', args: { frames: 100 } },
    ]);
  });
});

describe('ids and keys from a file cannot reach a prototype', () => {
  // Cue and clip maps are filled from files and from peers: an id "__proto__" must stay an
  // ordinary entry and must not replace the map's (or Object's) prototype.
  const hostile = () =>
    JSON.parse(
      JSON.stringify(doc({ folders: [folder('F', ['__proto__'])] })).replace(
        /}$/,
        ',"cues":{"__proto__":{"name":"evil","oscAddress":"/a","polluted":true},"constructor":{"name":"c2"}},' +
          '"clips":{"__proto__":{"cueId":"__proto__","folderId":"F","track":"Fv","polluted":true}},' +
          '"musicLibrary":[{"id":"__proto__","name":"s"}]}',
      ),
    );

  it('loads "__proto__" and "constructor" ids as plain entries', () => {
    store().importProject(hostile());
    const { cues, clips } = store();
    expect(Object.keys(cues).sort()).toEqual(['__proto__', 'constructor']);
    expect(Object.getPrototypeOf(cues)).toBeNull();
    expect(Object.getPrototypeOf(clips)).toBeNull();
    expect(cues['__proto__'].name).toBe('evil');
    expect(clips['__proto__'].cueId).toBe('__proto__');
    expect(store().folders[0].children).toEqual(['__proto__', 'constructor']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('keeps them plain through edits, undo, export and a reload', () => {
    store().importProject(hostile());
    store().updateCue('__proto__', { name: 'renamed' });
    store().deleteCue('constructor');
    store().undo();
    store().undo();
    expect(store().cues['__proto__'].name).toBe('evil');
    const text = JSON.stringify(store().exportProject());
    expect(JSON.parse(text).cues['__proto__'].name).toBe('evil');
    store().importProject(JSON.parse(text));
    expect(Object.keys(store().clips)).toEqual(['__proto__']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe('applySyncedShow', () => {
  it('switches playback to the active folder when the playing one is gone and keeps the local LTC input', () => {
    store().updateLtc({ audioInput: 'Local mic', inputDeviceId: 'dev1' });
    useStore.setState({ playingFolderId: store().folders[0].id, running: true, transportMode: 'playing' });
    store().applySyncedShow(
      doc({
        folders: [folder('X', [], { offsetFrames: 40 })],
        activeFolderId: 'X',
        ltc: { audioInput: 'Leader mic', oscOutputPort: 9000 },
      }),
    );
    expect(store()).toMatchObject({ activeFolderId: 'X', playingFolderId: 'X', offsetFrames: 40, dirty: false, running: true });
    expect(store().ltc).toMatchObject({ audioInput: 'Local mic', inputDeviceId: 'dev1', oscOutputPort: 9000 });
    // a running transport is not moved by a show from the leader
    expect(h.commands.filter((c) => c.cmd.startsWith('tc_'))).toEqual([]);
  });

  it('keeps the active folder and the selection that still exist', () => {
    store().importProject(doc({ folders: [folder('A', ['c']), folder('B')], cues: { c: cue() }, clips: { k: { cueId: 'c', folderId: 'A' } } }));
    store().setActiveFolder('B');
    store().selectClip('k');
    store().applySyncedShow(doc({ folders: [folder('A', ['c']), folder('B')], cues: { c: cue() }, clips: { k: { cueId: 'c', folderId: 'A' } } }));
    expect(store().activeFolderId).toBe('B');
    expect(store().selectedClipIds).toEqual(['k']);
  });

  it('keeps a show with unsaved edits as one undo step, its songs still playable', () => {
    const released: string[] = [];
    setBlobReleaser((urls) => released.push(...urls));
    try {
      store().addMusic({ name: 'Local song', duration: 2, dataUrl: '@@AUDIO:a1@@', url: 'blob:local' });
      expect(store().dirty).toBe(true);
      store().applySyncedShow(doc({ folders: [folder('X')], activeFolderId: 'X' }));
      expect(store()).toMatchObject({ dirty: false, musicLibrary: [] });
      expect(store()._history).toHaveLength(1);
      expect(released).toEqual([]);
      store().undo();
      expect(store().musicLibrary.map((song) => song.url)).toEqual(['blob:local']);
    } finally {
      setBlobReleaser(null);
    }
  });
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
