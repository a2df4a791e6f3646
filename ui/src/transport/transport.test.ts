// The transport against the real store, with a desktop back end that records every command
// and whether the store said "running" when it went out.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBackend } from '../model/backend';
import { makeClip, makeCue, makeFolder } from '../model/constructors';
import { emptyMap } from '../model/maps';
import type { Clip, ClipMap, CueMap, Folder, TransportMode } from '../model/types';
import { freshStore, recordingBackend, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { createTransport, type Transport } from './transport';

type Sent = { cmd: string; args?: Record<string, unknown>; running: boolean };
let sent: Sent[];
/** Commands that wait until the test lets them answer, and the answers waiting. */
let holding: Set<string>;
let waiting: Array<{ cmd: string; release: () => void }>;
let transport: Transport;

const CLOCK = new Set(['tc_stop', 'tc_start', 'tc_seek', 'tc_set_fps', 'tc_set_offset']);
const PUSH = new Set(['ltc_set_schedule', 'ltc_patch_schedule']);

// The page clock the cue firing reads: ticks arrive over time, and a test starts long after
// the last one (the firing ignores far ticks for a moment after a seek).
let pageNow = 0;
const elapse = (ms: number) => void (pageNow += ms);

beforeEach(() => {
  freshStore();
  sent = [];
  holding = new Set();
  waiting = [];
  setBackend(
    recordingBackend(async (cmd, args) => {
      sent.push({ cmd, args, running: store().running });
      if (holding.has(cmd)) await new Promise<void>((release) => waiting.push({ cmd, release }));
      return null;
    }, true),
  );
  transport = createTransport();
  elapse(10_000);
  vi.spyOn(performance, 'now').mockImplementation(() => pageNow);
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** The clock commands sent, as "name value" texts (the argument that matters to each). */
function clockLog(from = 0): string[] {
  return sent
    .slice(from)
    .filter((s) => CLOCK.has(s.cmd) || PUSH.has(s.cmd))
    .map((s) => {
      if (PUSH.has(s.cmd)) return 'push';
      const value = s.args?.frame ?? s.args?.fps ?? s.args?.frames;
      return value === undefined ? s.cmd : `${s.cmd} ${String(value)}`;
    });
}

function folder(id: string, offsetFrames = 0): Folder {
  return { ...makeFolder(id), id, offsetFrames };
}

function clip(folderId: string, cueId: string | null, startFrame: number, durationFrames: number): Clip {
  const isMusic = cueId === null;
  return { ...makeClip(cueId, 'V1', startFrame, durationFrames, '#fff', 'c', { isMusic }), folderId };
}

/**
 * Folders A (offset 100, a cue clip up to 200) and B (offset 250, a music clip ending at 300),
 * at 25 fps, A active, nothing playing; `extra` overrides. Every show has new clip ids, so the
 * first push of each test sends a schedule.
 */
function show(extra: Partial<ReturnType<typeof store>> = {}): void {
  const cue = makeCue({ name: 'q', oscAddress: '/composition/layers/1/clips/1/connect' });
  const cues: CueMap = emptyMap();
  cues[cue.id] = cue;
  const clips: ClipMap = emptyMap();
  for (const c of [clip('A', cue.id, 0, 200), clip('B', null, 0, 300)]) clips[c.id] = c;
  useStore.setState({
    fps: 25,
    folders: [{ ...folder('A', 100), children: [cue.id] }, folder('B', 250)],
    cues,
    activeFolderId: 'A',
    offsetFrames: 100,
    clips,
    running: false,
    transportMode: 'stopped',
    playingFolderId: null,
    currentFrame: 0,
    folderPlayheads: emptyMap(),
    ...extra,
  });
}

const playheads = (entries: Record<string, number>) => Object.assign(emptyMap<number>(), entries);

/** The transport part of the store. */
const where = () => {
  const s = store();
  return {
    running: s.running,
    mode: s.transportMode,
    playing: s.playingFolderId,
    frame: s.currentFrame,
    active: s.activeFolderId,
  };
};

describe('command order', () => {
  it('playFrom stops, sets rate, offset and position, updates the store, pushes, then starts', async () => {
    show({ offsetFrames: 0 });
    await transport.playFrom('A', 40.4);
    expect(clockLog()).toEqual([
      'tc_stop',
      'tc_set_fps 25',
      'tc_set_offset 100',
      'tc_seek 40',
      // the store's seek, after the store says playing
      'tc_seek 40',
      'push',
      'tc_start',
    ]);
    const firstSeek = sent.findIndex((s) => s.cmd === 'tc_seek');
    expect(sent[firstSeek].running).toBe(false);
    expect(sent.find((s) => PUSH.has(s.cmd))?.running).toBe(true);
    expect(where()).toEqual({ running: true, mode: 'playing', playing: 'A', frame: 40, active: 'A' });
    expect(store().folderPlayheads.A).toBe(40);
    // The active folder's offset was out of step with the store's and is set again.
    expect(store().offsetFrames).toBe(100);
  });

  it('resume seeks to the paused playhead and starts without sending the offset again', async () => {
    show({ transportMode: 'paused', playingFolderId: 'A', currentFrame: 70, folderPlayheads: playheads({ A: 70 }) });
    await transport.resume();
    expect(clockLog()).toEqual(['tc_set_fps 25', 'tc_seek 70', 'tc_seek 70', 'push', 'tc_start']);
    expect(where()).toMatchObject({ running: true, mode: 'playing', playing: 'A', frame: 70 });
  });

  it('pause stops the clock on the live frame; stop returns everything to 0', async () => {
    show();
    await transport.playFrom('A', 0);
    elapse(2200);
    transport.tick({ total_frames: 55 });
    const afterPlay = sent.length;
    await transport.pause();
    expect(clockLog(afterPlay)).toEqual(['tc_stop', 'tc_seek 55']);
    expect(where()).toMatchObject({ running: false, mode: 'paused', playing: 'A', frame: 55 });
    expect(store().folderPlayheads.A).toBe(55);

    const afterPause = sent.length;
    await transport.stop();
    expect(clockLog(afterPause)).toEqual(['tc_stop', 'tc_seek 0']);
    expect(where()).toMatchObject({ running: false, mode: 'stopped', playing: null, frame: 0 });
    expect(Object.keys(store().folderPlayheads)).toEqual([]);
  });

  // Space to a running clock took several window round trips in a row, one per command: the
  // clock's set-up now goes out at once, then the push, then the start.
  it.each([
    ['playFrom from stopped', {}, () => transport.playFrom('A', 40), ['tc_stop', 'tc_set_fps 25', 'tc_set_offset 100', 'tc_seek 40']],
    [
      'resume from paused',
      { transportMode: 'paused' as TransportMode, playingFolderId: 'A', currentFrame: 70, folderPlayheads: playheads({ A: 70 }) },
      () => transport.resume(),
      ['tc_set_fps 25', 'tc_seek 70'],
    ],
  ])('%s sends the clock set-up before any answer, then pushes and starts', async (_, state, play, setUp) => {
    show(state);
    for (const cmd of CLOCK) holding.add(cmd);
    const playing = play();
    await untilSent(new Set([...CLOCK].filter((cmd) => setUp.at(-1)?.startsWith(cmd))));
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
    expect(clockLog()).toEqual(setUp);
    expect(waiting).toHaveLength(setUp.length);
    holding.clear();
    releaseAll();
    await playing;
    expect(clockLog()).toEqual([...setUp, setUp.at(-1), 'push', 'tc_start']);
  });

  it('playFrom on a running clock moves it only once the stop has answered', async () => {
    show();
    await transport.playFrom('A', 0);
    const afterPlay = sent.length;
    holding.add('tc_stop');
    const switching = transport.playFrom('B', 7);
    await untilSent(new Set(['tc_stop']));
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
    expect(clockLog(afterPlay)).toEqual(['tc_stop']);
    holding.clear();
    releaseAll();
    await switching;
    expect(clockLog(afterPlay)).toEqual(['tc_stop', 'tc_set_fps 25', 'tc_set_offset 250', 'tc_seek 7', 'tc_seek 7', 'push', 'tc_start']);
  });

  it('a project rate of 0 runs the clock at 30', async () => {
    show({ fps: 0 });
    await transport.playFrom('A', 0);
    expect(clockLog()).toContain('tc_set_fps 30');
  });
});

describe('what play means', () => {
  type Case = {
    name: string;
    state: Partial<ReturnType<typeof store>>;
    /** Operations run before the one under test (not recorded). */
    before?: (t: Transport) => Promise<void>;
    run: (t: Transport) => Promise<void>;
    /** null: no clock command at all; `active` is 'A' unless given. */
    expect: { playing: string | null; frame: number; mode: TransportMode; active?: string } | null;
  };
  const paused = (folderId: string, frame: number) => ({
    transportMode: 'paused' as const,
    playingFolderId: folderId,
    currentFrame: frame,
    folderPlayheads: playheads({ [folderId]: frame }),
  });
  const runningIn = (folderId: string, frame: number) => ({
    running: true,
    transportMode: 'playing' as const,
    playingFolderId: folderId,
    currentFrame: frame,
    folderPlayheads: playheads({ [folderId]: frame }),
  });

  const cases: Case[] = [
    {
      name: 'playSmart while the active folder plays does nothing',
      state: runningIn('A', 30),
      run: (t) => t.playSmart(),
      expect: null,
    },
    {
      name: 'playSmart while B plays and A is selected starts A from its playhead',
      state: { ...runningIn('B', 30), folderPlayheads: playheads({ B: 30, A: 120 }) },
      run: (t) => t.playSmart(),
      expect: { playing: 'A', frame: 120, mode: 'playing' },
    },
    {
      name: 'playSmart on a paused folder resumes it',
      state: paused('A', 80),
      run: (t) => t.playSmart(),
      expect: { playing: 'A', frame: 80, mode: 'playing' },
    },
    {
      name: 'playSmart on a music folder paused at its end does not restart it',
      state: { ...paused('B', 300), activeFolderId: 'B' },
      run: (t) => t.playSmart(),
      expect: null,
    },
    {
      name: 'playSmart on a folder without music paused past its last clip plays on',
      state: paused('A', 500),
      run: (t) => t.playSmart(),
      expect: { playing: 'A', frame: 500, mode: 'playing' },
    },
    {
      name: 'playSmart with B paused and A selected resumes B',
      state: paused('B', 90),
      run: (t) => t.playSmart(),
      expect: { playing: 'B', frame: 90, mode: 'playing' },
    },
    {
      name: 'playSmart with B paused and A parked by a seek during play starts A from there',
      state: runningIn('B', 90),
      before: async (t) => {
        await t.seek(150);
        await t.pause();
      },
      run: (t) => t.playSmart(),
      expect: { playing: 'A', frame: 150, mode: 'playing' },
    },
    {
      name: 'playSmart with nothing playing starts the active folder from its playhead',
      state: { currentFrame: 60 },
      run: (t) => t.playSmart(),
      expect: { playing: 'A', frame: 60, mode: 'playing' },
    },
    {
      name: 'playSmart without a usable active folder plays the first folder',
      state: { activeFolderId: 'gone', currentFrame: 5 },
      run: (t) => t.playSmart(),
      expect: { playing: 'A', frame: 5, mode: 'playing', active: 'gone' },
    },
    {
      name: 'playFolder of the paused playing folder resumes it',
      state: paused('A', 80),
      run: (t) => t.playFolder('A'),
      expect: { playing: 'A', frame: 80, mode: 'playing' },
    },
    {
      name: 'playFolder of the running folder does nothing',
      state: runningIn('A', 80),
      run: (t) => t.playFolder('A'),
      expect: null,
    },
    {
      name: 'playFolder of another folder while one plays pauses it and starts the other at 0',
      state: { ...runningIn('A', 80), folderPlayheads: playheads({ A: 80, B: 40 }) },
      run: (t) => t.playFolder('B'),
      expect: { playing: 'B', frame: 0, mode: 'playing', active: 'B' },
    },
    {
      name: 'playFolder of the active folder with nothing playing continues from its playhead',
      state: { currentFrame: 75 },
      run: (t) => t.playFolder('A'),
      expect: { playing: 'A', frame: 75, mode: 'playing' },
    },
    {
      name: 'playFolder of a music folder that stands at its end does not restart it',
      state: { activeFolderId: 'B', currentFrame: 310 },
      run: (t) => t.playFolder('B'),
      expect: null,
    },
    {
      name: 'playFolder of a folder that does not exist does nothing',
      state: {},
      run: (t) => t.playFolder('gone'),
      expect: null,
    },
    {
      name: 'a seek to 500 while B is paused and A is active parks A; playFolder A starts A at 500',
      state: paused('B', 90),
      before: (t) => t.seek(500),
      run: (t) => t.playFolder('A'),
      expect: { playing: 'A', frame: 500, mode: 'playing' },
    },
    {
      name: 'play starts the active folder from 0',
      state: paused('A', 80),
      run: (t) => t.play(),
      expect: { playing: 'A', frame: 0, mode: 'playing' },
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      show(c.state);
      await c.before?.(transport);
      const from = sent.length;
      await c.run(transport);
      if (c.expect === null) {
        expect(clockLog(from)).toEqual([]);
        return;
      }
      expect(clockLog(from).at(-1)).toBe('tc_start');
      expect(where()).toEqual({ running: true, ...c.expect, active: c.expect.active ?? 'A' });
    });
  }
});

describe('seek and nudge', () => {
  it('a seek while B is paused and A is active parks A without moving B', async () => {
    show({ transportMode: 'paused', playingFolderId: 'B', currentFrame: 90, folderPlayheads: playheads({ B: 90 }) });
    await transport.seek(500);
    expect(where()).toMatchObject({ running: false, mode: 'stopped', playing: null, frame: 500 });
    expect(store().folderPlayheads.B).toBe(90);
    expect(store().folderPlayheads.A).toBe(500);
  });

  it('a seek of the active folder while another runs only moves its remembered playhead', async () => {
    show({ running: true, transportMode: 'playing', playingFolderId: 'B', currentFrame: 90 });
    await transport.seek(500.6);
    expect(clockLog()).toEqual([]);
    expect(where()).toMatchObject({ running: true, playing: 'B', frame: 90 });
    expect(store().folderPlayheads.A).toBe(501);
  });

  it('a seek of the playing folder moves the clock and the playhead', async () => {
    show();
    await transport.seek(-20);
    expect(clockLog()).toEqual(['tc_seek 0']);
    await transport.seek(42);
    expect(clockLog()).toEqual(['tc_seek 0', 'tc_seek 42']);
    expect(store().currentFrame).toBe(42);
    expect(store().folderPlayheads.A).toBe(42);
  });

  it.each([
    { name: '-1 s at frame 10 at 25 fps stops at 0', frame: 10, seconds: -1, to: 0 },
    { name: '+1 s at frame 10 at 25 fps', frame: 10, seconds: 1, to: 35 },
    { name: '-5 s at frame 200 at 25 fps', frame: 200, seconds: -5, to: 75 },
  ])('nudge $name', async ({ frame, seconds, to }) => {
    show({ currentFrame: frame });
    await transport.nudge(seconds);
    expect(store().currentFrame).toBe(to);
  });

  it('nudge while the active folder runs starts from the live frame', async () => {
    show();
    await transport.playFrom('A', 0);
    elapse(2400);
    transport.tick({ total_frames: 60 });
    await transport.nudge(1);
    expect(store().currentFrame).toBe(85);
  });
});

describe('while LTC is read', () => {
  const operations: Array<[string, (t: Transport) => Promise<void>]> = [
    ['play', (t) => t.play()],
    ['playSmart', (t) => t.playSmart()],
    ['playFolder', (t) => t.playFolder('B')],
    ['playFrom', (t) => t.playFrom('A', 10)],
    ['resume', (t) => t.resume()],
    ['pause', (t) => t.pause()],
    ['stop', (t) => t.stop()],
    ['seek', (t) => t.seek(10)],
    ['nudge', (t) => t.nudge(1)],
  ];
  it.each(operations)('%s does nothing', async (_name, operation) => {
    show({ transportMode: 'paused', playingFolderId: 'A', currentFrame: 40 });
    useStore.setState({ ltc: { ...store().ltc, reading: true } });
    const before = where();
    await operation(transport);
    expect(clockLog()).toEqual([]);
    expect(where()).toEqual(before);
  });

  it('ticks do not move the playhead', () => {
    show({ running: true, transportMode: 'playing', playingFolderId: 'A', currentFrame: 40 });
    useStore.setState({ ltc: { ...store().ltc, reading: true } });
    transport.tick({ total_frames: 90 });
    expect(store().currentFrame).toBe(40);
  });
});

describe('clock ticks', () => {
  it.each([
    { name: 'a tick while running moves the playhead', running: true, payload: { total_frames: 90 }, frame: 90 },
    { name: 'a tick while stopped is ignored', running: false, payload: { total_frames: 90 }, frame: 40 },
    { name: 'a tick without a frame is ignored', running: true, payload: { total_frames: 'x' }, frame: 40 },
    { name: 'a payload that is no object is ignored', running: true, payload: 90, frame: 40 },
  ])('$name', ({ running, payload, frame }) => {
    show({ running, transportMode: running ? 'playing' : 'stopped', playingFolderId: 'A', currentFrame: 40 });
    transport.tick(payload);
    expect(store().currentFrame).toBe(frame);
  });
});

describe('operations that overlap', () => {
  it('a pause while a play still pushes its schedule leaves the clock stopped', async () => {
    show();
    holding.add('ltc_set_schedule');
    holding.add('ltc_patch_schedule');
    const playing = transport.playFrom('A', 20);
    await untilSent(PUSH);
    await transport.pause();
    releaseAll();
    await playing;
    expect(clockLog()).not.toContain('tc_start');
    expect(where()).toMatchObject({ running: false, mode: 'paused', playing: 'A', frame: 20 });
  });

  it('a stop while a play still sets up the clock keeps the store stopped', async () => {
    show();
    holding.add('tc_set_offset');
    const playing = transport.playFrom('A', 20);
    await untilSent(new Set(['tc_set_offset']));
    await transport.stop();
    releaseAll();
    await playing;
    expect(clockLog()).not.toContain('tc_start');
    expect(where()).toMatchObject({ running: false, mode: 'stopped', playing: null, frame: 0 });
  });

  it('a second play takes over from the first', async () => {
    show();
    holding.add('tc_set_offset');
    const first = transport.playFrom('A', 20);
    await untilSent(new Set(['tc_set_offset']));
    holding.clear();
    await transport.playFrom('B', 7);
    releaseAll();
    await first;
    expect(clockLog().filter((c) => c === 'tc_start')).toHaveLength(1);
    expect(where()).toMatchObject({ running: true, playing: 'B', frame: 7 });
  });
});

function releaseAll(): void {
  for (const { release } of waiting.splice(0)) release();
}

async function untilSent(commands: ReadonlySet<string>): Promise<void> {
  const seen = () => sent.some((s) => commands.has(s.cmd));
  for (let i = 0; i < 100 && !seen(); i += 1) await Promise.resolve();
  expect(seen()).toBe(true);
}
