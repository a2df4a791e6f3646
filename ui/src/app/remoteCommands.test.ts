import { beforeEach, describe, expect, it } from 'vitest';
import { folderPlayhead } from '../model/helpers';
import type { Folder } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { handleRemoteCommand, type RemoteCommandDeps, type RemoteTransport } from './remoteCommands';

function folder(id: string, offsetFrames: number): Folder {
  return {
    id,
    name: id,
    isFolder: true,
    color: '#336699',
    offsetFrames,
    children: [],
    tracks: [{ id: 'V1', name: 'V1', kind: 'video', locked: false }],
  };
}

/**
 * Records every transport operation. The operations the remote actions wait on change the store
 * the way the real transport does before its first await: pause keeps the position, seek moves
 * the playhead, resume runs the playing folder.
 */
function recordingTransport() {
  const calls: string[] = [];
  const transport: RemoteTransport = {
    playSmart: () => calls.push('playSmart'),
    pause: async () => {
      calls.push('pause');
      if (store().running) useStore.setState({ running: false, transportMode: 'paused' });
    },
    stop: () => calls.push('stop'),
    playFolder: (folderId) => calls.push(`playFolder ${folderId}`),
    seek: (frame) => {
      calls.push(`seek ${frame}`);
      store().seekTo(frame);
    },
    resume: async () => {
      calls.push('resume');
      useStore.setState({ running: true, transportMode: 'playing' });
    },
  };
  return { calls, transport };
}

let calls: string[];
let ltcSwitches: boolean[];
const deps: RemoteCommandDeps = {
  getState: () => store(),
  setState: (patch) => useStore.setState(patch),
  setActiveFolder: (folderId) => store().setActiveFolder(folderId),
  setLtcActive: (on) => ltcSwitches.push(on),
};
const run = (action: unknown) => handleRemoteCommand(action, deps);

function playing(folderId: string, frame: number): void {
  useStore.setState({ running: true, transportMode: 'playing', playingFolderId: folderId, currentFrame: frame });
}

function readingLtc(): void {
  useStore.setState({ ltc: { ...store().ltc, reading: true } });
}

beforeEach(() => {
  freshStore();
  useStore.setState({ folders: [folder('fA', 0), folder('fB', 900)], activeFolderId: 'fA' });
  const recorder = recordingTransport();
  calls = recorder.calls;
  ltcSwitches = [];
  store().registerTransport(recorder.transport as unknown as Record<string, unknown>);
});

describe('remote actions', () => {
  it.each<[string, string[]]>([
    ['play', ['playSmart']],
    ['pause', ['pause']],
    ['stop', ['stop']],
    ['folder:fB', ['playFolder fB']],
    ['folder:missing', []],
    ['play:now', []],
    ['rewind', []],
    ['', []],
    ['  ', []],
  ])('"%s" runs %j', async (action, expected) => {
    await run(action);
    expect(calls).toEqual(expected);
  });

  it('does nothing without a registered transport', async () => {
    store().registerTransport(null);
    for (const action of ['play', 'ltc:toggle', 'sel:fB', 'scrub:fB:10']) await run(action);
    expect(ltcSwitches).toEqual([]);
    expect(store().activeFolderId).toBe('fA');
  });

  it('switches LTC only when the wanted state differs', async () => {
    await run('ltc:off');
    await run('ltc:toggle');
    await run('ltc:on');
    readingLtc();
    await run('ltc:on');
    await run('ltc:toggle');
    await run('ltc:off');
    expect(ltcSwitches).toEqual([true, true, false, false]);
  });

  it('while LTC is read, ignores everything but the choice of folder', async () => {
    readingLtc();
    for (const action of ['play', 'pause', 'stop', 'folder:fB', 'scrub:fB:10', 'jump:fB:10']) await run(action);
    expect(calls).toEqual([]);
    await run('sel:fB');
    expect(store().activeFolderId).toBe('fB');
  });

  it('selects an existing folder and ignores a missing one', async () => {
    await run('sel:nowhere');
    expect(store().activeFolderId).toBe('fA');
    await run('sel:fB');
    expect(store().activeFolderId).toBe('fB');
    expect(calls).toEqual([]);
  });

  it('scrubs another folder to 250: pauses, activates it and leaves it paused at 250', async () => {
    playing('fA', 400);
    await run('scrub:fB:250');
    expect(calls).toEqual(['pause', 'seek 250']);
    const state = store();
    expect(state.activeFolderId).toBe('fB');
    expect(state.transportMode).toBe('paused');
    expect(state.playingFolderId).toBe('fB');
    expect(state.running).toBe(false);
    expect(folderPlayhead(state, 'fB')).toBe(250);
  });

  it('scrubs the active folder while stopped: seeks and pauses on it', async () => {
    await run('scrub:fA:75');
    expect(calls).toEqual(['seek 75']);
    expect(store().transportMode).toBe('paused');
    expect(store().playingFolderId).toBe('fA');
  });

  it('scrubs the active folder while it plays: only seeks', async () => {
    playing('fA', 10);
    await run('scrub:fA:75');
    expect(calls).toEqual(['seek 75']);
    expect(store().transportMode).toBe('playing');
  });

  it.each([
    ['scrub:fA:abc', 'seek 0'],
    ['scrub:fA:-40', 'seek 0'],
    ['scrub:fA:12.9', 'seek 12'],
    ['scrub:fA', 'seek 0'],
  ])('reads the frame of "%s" as %s', async (action, seek) => {
    await run(action);
    expect(calls).toEqual([seek]);
  });

  it('jumps to frame 100 of another folder while playing: pauses, switches, sets 100 and resumes', async () => {
    playing('fA', 400);
    await run('jump:fB:100');
    expect(calls).toEqual(['pause', 'resume']);
    const state = store();
    expect(state.activeFolderId).toBe('fB');
    expect(state.playingFolderId).toBe('fB');
    expect(state.currentFrame).toBe(100);
    expect(state.folderPlayheads.fB).toBe(100);
    expect(state.running).toBe(true);
    expect(Object.getPrototypeOf(state.folderPlayheads)).toBeNull();
  });

  it('jumps within the playing folder by seeking', async () => {
    playing('fA', 400);
    await run('jump:fA:100');
    expect(calls).toEqual(['seek 100']);
    expect(store().running).toBe(true);
  });

  it('jumps while stopped: switches, seeks and pauses there', async () => {
    await run('jump:fB:30');
    expect(calls).toEqual(['seek 30']);
    expect(store().activeFolderId).toBe('fB');
    expect(store().transportMode).toBe('paused');
    expect(store().playingFolderId).toBe('fB');
    expect(store().running).toBe(false);
  });

  it('ignores scrubs and jumps to a folder that does not exist', async () => {
    playing('fA', 400);
    await run('scrub:gone:10');
    await run('jump:gone:10');
    expect(calls).toEqual([]);
    expect(store().running).toBe(true);
  });
});
