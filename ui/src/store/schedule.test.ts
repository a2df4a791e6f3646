// The store's schedule push and cue firing, end to end through the bridge's methods: what a
// loaded show makes the back end fire, and what the interface fires when no schedule of this
// page is live.
import { beforeEach, describe, expect, it } from 'vitest';
import { createBridge, type PreviewTick } from '../bridge';
import type { Schedule } from '../compiler/types';
import { setBackend } from '../model/backend';
import type { Clip } from '../model/types';
import { freshStore, recordingBackend, store, type CommandCall } from './testKit';
import { useStore } from './useStore';

type Call = { cmd: string; args?: Record<string, unknown> };
let calls: Call[];

/** A desktop back end that records every command; `refuse` names the commands that fail. */
function attach(refuse: string[] = []): void {
  const call: CommandCall = async (cmd, args) => {
    calls.push({ cmd, args });
    if (refuse.includes(cmd)) throw `${cmd} refused`;
    return null;
  };
  setBackend(recordingBackend(call, true));
}

beforeEach(() => {
  freshStore();
  calls = [];
  attach();
});

const CONNECT = '/composition/layers/1/clips/1/connect';
const RESYNC = '/composition/tempocontroller/resync';

const folder = (id: string, children: string[]) => ({
  id,
  name: id,
  isFolder: true,
  children,
  tracks: [{ id: `${id}v`, name: 'V1', kind: 'video', locked: false }],
});

function doc(parts: Record<string, unknown>): Record<string, unknown> {
  return {
    __format: 'orvalis-project',
    version: 1,
    resolumeInstances: [{ id: 'o1', name: 'Out', host: '127.0.0.1', port: 7001, connected: true }],
    ...parts,
  };
}

/** The show that was open before: one trigger clip. */
const closedShow = () =>
  doc({
    folders: [folder('A', ['a'])],
    cues: { a: { name: 'a', oscAddress: CONNECT, mode: 'trigger' } },
    clips: { ka: { cueId: 'a', folderId: 'A', startFrame: 10, durationFrames: 10 } },
  });

/**
 * The show loaded next, with values the compiler threw on: a hold whose release arguments are
 * a number, a clip whose arguments are a text, extra messages that are no list. Folder C
 * holds one more clip, for the tests that break the compiler on purpose.
 */
const loadedShow = () =>
  doc({
    folders: [folder('B', ['h', 't']), folder('C', ['c'])],
    cues: {
      h: { name: 'h', oscAddress: CONNECT, mode: 'hold', upArgs: 5 },
      t: { name: 't', oscAddress: RESYNC, mode: 'trigger', more: { length: 1 } },
      c: { name: 'c', oscAddress: CONNECT, mode: 'trigger' },
    },
    clips: {
      kh: { cueId: 'h', folderId: 'B', startFrame: 10, durationFrames: 40, args: 'x', upArgs: true },
      kt: { cueId: 't', folderId: 'B', startFrame: 20, durationFrames: 10, args: 'x' },
      kc: { cueId: 'c', folderId: 'C', startFrame: 0, durationFrames: 10 },
    },
  });

const lastSet = (): Schedule =>
  (calls.filter((c) => c.cmd === 'ltc_set_schedule').at(-1)?.args as { schedule: Schedule }).schedule;

const oscSent = () =>
  calls
    .filter((c) => c.cmd === 'osc_send')
    .map((c) => `${c.args?.address} ${(c.args?.args as { value: unknown }[]).map((a) => a.value).join(' ')}`);

/** A clip nothing can read: the compiler throws on it. */
function breakClip(id: string): void {
  const broken = { ...store().clips[id] } as Clip;
  Object.defineProperty(broken, 'startFrame', {
    enumerable: true,
    get: () => {
      throw new TypeError('unreadable start frame');
    },
  });
  useStore.setState({ clips: { ...store().clips, [id]: broken } });
}

/** Moves a clip a frame, so that the next push has something to send. */
function nudgeClip(): void {
  store().updateClip('kt', { startFrame: 21 });
}

function play(folderId: string, frames: number[]): void {
  useStore.setState({ running: true, transportMode: 'playing', playingFolderId: folderId });
  for (const frame of frames) store().setCurrentFrame(frame);
}

describe('a loaded show the compiler threw on kept the closed show firing in the back end', () => {
  it('the loaded show replaces the closed one in the back end, its values repaired', async () => {
    store().importProject(closedShow());
    expect(await store()._pushNative()).not.toBeNull();
    expect(lastSet().folders.map((f) => f.id)).toEqual(['A']);

    store().importProject(loadedShow());
    expect(await store()._pushNative()).not.toBeNull();
    expect(store()._nativePush().on).toBe(true);
    const [b] = lastSet().folders;
    expect(lastSet().folders.map((f) => f.id)).toEqual(['B', 'C']);
    expect(b.holds.map((h) => [h.id, h.down[0].args, h.up[0].args])).toEqual([
      ['kh', [{ type: 'int', value: 1 }], [{ type: 'int', value: 0 }]],
    ]);
    expect(b.clips.map((c) => [c.id, c.msgs.map((m) => m.address)])).toEqual([['kt', [RESYNC]]]);
    expect(calls.some((c) => c.cmd === 'ltc_clear_schedule')).toBe(false);
  });

  it.each([
    ['the compiler throws', () => breakClip('kc'), []],
    ['the back end refuses the schedule', nudgeClip, ['ltc_set_schedule', 'ltc_patch_schedule']],
  ])('when %s, the back end is cleared and the interface fires the show', async (_name, fault, refuse) => {
    store().importProject(loadedShow());
    await store()._pushNative();
    expect(store()._nativePush().on).toBe(true);

    attach(refuse);
    fault();
    calls.length = 0;
    expect(await store()._pushNative()).toBeNull();
    expect(calls.map((c) => c.cmd)).toContain('ltc_clear_schedule');
    expect(store()._nativePush().on).toBe(false);

    play('B', [5, 15, 25]);
    expect(oscSent()).toEqual([`${CONNECT} 1`, `${RESYNC} 1`]);
  });
});

describe('the store sent through bridge.call, so the preview in a plain browser lost its mock', () => {
  it('setFps(25) sets the preview clock to 25 frames a second', async () => {
    const preview = createBridge({ findHost: () => null, sleep: async () => {} });
    setBackend(preview);
    await store().setFps(25);
    const ticks: PreviewTick[] = [];
    await preview.onTick((tick) => ticks.push(tick as PreviewTick));
    await preview.tcSeek(60);
    expect(ticks.at(-1)?.timecode).toMatchObject({ seconds: 2, frames: 10, fps: 25 });
  });

  it('a folder switch moves the preview clock to the folder\'s playhead', async () => {
    const preview = createBridge({ findHost: () => null, sleep: async () => {} });
    setBackend(preview);
    const ticks: PreviewTick[] = [];
    await preview.onTick((tick) => ticks.push(tick as PreviewTick));
    const main = store().activeFolderId;
    store().addFolder('B');
    store().setFolderPlayhead(main, 42);
    store().setActiveFolder(main);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ticks.at(-1)?.total_frames).toBe(42);
  });
});

describe('the compiler and the firing are store actions', () => {
  it('seekTo, fireCue and setCurrentFrame send through the bridge; _pushNative sends the schedule', async () => {
    store().importProject(loadedShow());
    store().seekTo(12.4);
    expect(store().currentFrame).toBe(12);
    expect(calls.at(-1)).toEqual({ cmd: 'tc_seek', args: { frame: 12, scrub: true } });

    store().fireCue(store().cues.t);
    expect(oscSent()).toEqual([`${RESYNC} 1`]);

    expect(store()._buildNativeSchedule().folders.map((f) => f.id)).toEqual(['B', 'C']);
    const pushed = await store()._pushNative();
    expect(pushed?.folders[0].clips.map((c) => c.id)).toEqual(['kt']);
    expect(calls.some((c) => /^ltc_(set|patch)_schedule$/.test(c.cmd))).toBe(true);
  });
});
