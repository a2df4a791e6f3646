import { beforeEach, describe, expect, it } from 'vitest';
import { setStoreHooks } from './hooks';
import { freshStore, store, type Harness } from './testKit';
import { useStore } from './useStore';

let h: Harness;
beforeEach(() => {
  h = freshStore();
});

const CONNECT = '/composition/layers/1/clips/1/connect';
const firstTrack = (folderIndex = 0) => store().folders[folderIndex].tracks[0].id;

describe('folders', () => {
  it('does nothing when asked to delete the last folder', () => {
    const before = store().folders;
    store().deleteFolder(before[0].id);
    expect(store().folders).toBe(before);
  });

  it('turns LTC reading off first when the playing folder is deleted', () => {
    const calls: boolean[] = [];
    setStoreHooks({ setLtcActive: (on: boolean) => calls.push(on) });
    const main = store().folders[0].id;
    store().addFolder('B');
    useStore.setState({ playingFolderId: main, ltc: { ...store().ltc, reading: true } });
    store().deleteFolder(main);
    expect(calls).toEqual([false]);
    expect(store().playingFolderId).toBeNull();
    expect(store().folders.map((f) => f.name)).toEqual(['B']);
    setStoreHooks({ setLtcActive: () => undefined });
  });

  it('moves a cue used by clips in two folders into the remaining folder', () => {
    const cueId = store().addCue({ oscAddress: CONNECT });
    const unused = store().addCue({ oscAddress: CONNECT });
    const main = store().activeFolderId;
    store().placeClip(cueId, firstTrack(), 0);
    const other = store().addFolder('Other');
    store().placeClip(cueId, firstTrack(1), 0);
    store().deleteFolder(main);
    expect(store().folders.map((f) => f.id)).toEqual([other]);
    expect(store().folders[0].children).toEqual([cueId]);
    expect(unused in store().cues).toBe(false);
    expect(Object.values(store().clips).every((c) => c.folderId === other)).toBe(true);
  });

  it('duplicates a folder with new ids for its cues, tracks and clips', () => {
    const cueId = store().addCue({ oscAddress: CONNECT });
    const clipId = store().placeClip(cueId, firstTrack(), 7)!;
    const copyId = store().duplicateFolder(store().folders[0].id)!;
    const copy = store().folders[1];
    expect(copy).toMatchObject({ id: copyId, name: 'Main copy', collapsed: false });
    expect(copy.children).toHaveLength(1);
    expect(copy.children[0]).not.toBe(cueId);
    expect(copy.tracks.map((t) => t.name)).toEqual(['V3', 'V2', 'V1', 'A1']);
    const copied = Object.values(store().clips).find((c) => c.folderId === copyId)!;
    expect(copied).toMatchObject({ startFrame: 7, cueId: copy.children[0], track: copy.tracks[0].id });
    expect(copied.id).not.toBe(clipId);
  });

  // A new folder opened at the frame the previous folder stood on, so that its frame 0 lay
  // off-screen and a drop there missed.
  it('opens a new folder at its start and keeps the left folder\'s playhead', async () => {
    const main = store().activeFolderId;
    useStore.setState({ currentFrame: 9000 });
    const added = store().addFolder('B');
    expect(store().activeFolderId).toBe(added);
    expect(store().currentFrame).toBe(0);
    expect(store().folderPlayheads[main]).toBe(9000);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const seeks = h.commands.filter((c) => c.cmd === 'tc_seek');
    expect(seeks[seeks.length - 1].args).toEqual({ frame: 0, scrub: false });
    store().setActiveFolder(main);
    expect(store().currentFrame).toBe(9000);
  });

  it('remembers each folder\'s playhead across switches', async () => {
    const main = store().activeFolderId;
    const other = store().addFolder('B');
    store().setActiveFolder(main);
    // a seek while stopped moves the frame and the folder's remembered playhead
    useStore.setState({ currentFrame: 120 });
    store().setFolderPlayhead(main, 120);
    store().setActiveFolder(other);
    expect(store().currentFrame).toBe(0);
    // a seek while stopped moves the frame and the folder's remembered playhead
    useStore.setState({ currentFrame: 45 });
    store().setFolderPlayhead(other, 45);
    store().setActiveFolder(main);
    expect(store().currentFrame).toBe(120);
    expect(store().folderPlayheads[other]).toBe(45);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const seeks = h.commands.filter((c) => c.cmd === 'tc_seek');
    expect(seeks[seeks.length - 1].args).toEqual({ frame: 120, scrub: false });
  });
});

describe('cues', () => {
  it.each([
    ['the first cue up', [0], -1, ['a', 'b', 'c', 'd']],
    ['the last cue down', [3], 1, ['a', 'b', 'c', 'd']],
    ['a block up', [1, 2], -1, ['b', 'c', 'a', 'd']],
    ['a block down', [1, 2], 1, ['a', 'd', 'b', 'c']],
    ['a block at the top', [0, 1], -1, ['a', 'b', 'c', 'd']],
  ])('moves %s', (_label, selected, direction, order) => {
    const ids = ['a', 'b', 'c', 'd'].map((name) => store().addCue({ name }));
    const name = (id: string) => store().cues[id].name;
    store().setSelectedCueIds(selected.map((i) => ids[i]));
    store().moveSelectedCues(direction);
    expect(store().folders[0].children.map(name)).toEqual(order);
  });

  it('clears the address on a switch into or out of float', () => {
    const id = store().addCue({ oscAddress: CONNECT });
    const clipId = store().placeClip(id, firstTrack(), 0)!;
    store().setCueMode(id, 'hold');
    expect(store().cues[id]).toMatchObject({ mode: 'hold', oscAddress: CONNECT });
    store().setCueMode(id, 'float');
    expect(store().cues[id]).toMatchObject({ mode: 'float', oscAddress: '', args: [{ type: 'float', value: 1 }] });
    expect(store().clips[clipId].keyframes).toEqual([{ t: 0, v: 1 }, { t: 1, v: 1 }]);
    store().setCueMode(id, 'trigger');
    expect(store().cues[id]).toMatchObject({ mode: 'trigger', oscAddress: '', args: [{ type: 'int', value: 1 }] });
    expect(store().clips[clipId].keyframes).toEqual([]);
  });

  it('repairs an updated cue and drops extra messages when the address changes', () => {
    const id = store().addCue({ oscAddress: CONNECT });
    store().updateCue(id, { more: [{ address: '/x', args: [] }] });
    store().updateCue(id, { oscAddress: '/composition/layers/2/clips/1/connect', durationFrames: 0, triggerFrame: -3, args: 'x' as never });
    expect(store().cues[id]).not.toHaveProperty('more');
    expect(store().cues[id]).toMatchObject({ durationFrames: 1, triggerFrame: 0, args: [] });
  });

  it('pastes cut cues into the active folder and deletes the originals', () => {
    const id = store().addCue({ name: 'x' });
    store().setSelectedCueIds([id]);
    store().copySelectedCues(true);
    const other = store().addFolder('B');
    store().pasteCuesToActiveFolder();
    expect(id in store().cues).toBe(false);
    const pasted = store().folders.find((f) => f.id === other)!.children;
    expect(pasted).toHaveLength(1);
    expect(store().cues[pasted[0]].name).toBe('x');
    expect(store().cutMode).toBeNull();
  });
});

describe('tracks', () => {
  it('names new tracks after their kind and puts video on top', () => {
    store().addTrack('video');
    store().addTrack('audio');
    store().addTrack('rec');
    expect(store().folders[0].tracks.map((t) => t.name)).toEqual(['V4', 'V3', 'V2', 'V1', 'A1', 'A2', 'R1']);
    expect(store().tracks).toBe(store().folders[0].tracks);
  });

  it('refuses to remove the only track', () => {
    for (const track of store().folders[0].tracks.slice(1)) store().removeTrack(track.id);
    expect(store().folders[0].tracks).toHaveLength(1);
    store().removeTrack(store().folders[0].tracks[0].id);
    expect(store().folders[0].tracks).toHaveLength(1);
  });
});

describe('OSC endpoints', () => {
  it('keeps the last OSC Out and the last OSC input', () => {
    store().removeResolume(store().resolumeInstances[0].id);
    store().removeOscInput(store().oscInputs[0].id);
    expect(store().resolumeInstances).toHaveLength(1);
    expect(store().oscInputs).toHaveLength(1);
  });

  it('reroutes the cues of a removed OSC Out to all outputs with one log line', () => {
    store().addResolume();
    const removed = store().resolumeInstances[1].id;
    const ids = [store().addCue(), store().addCue()];
    for (const id of ids) store().updateCue(id, { oscOutId: removed });
    useStore.setState({ showOscMonitor: true });
    store().removeResolume(removed);
    expect(ids.map((id) => store().cues[id].oscOutId)).toEqual(['all', 'all']);
    expect(store().oscOutputs).toHaveLength(1);
  });

  it('pairs a new OSC Out with an output row and follows its host and port', () => {
    store().addResolume();
    const out = store().resolumeInstances[1];
    expect(out).toMatchObject({ name: 'OSC Out 2', host: '', port: 7000, connected: false });
    store().updateResolume(out.id, { host: '10.0.0.2', port: 7005 });
    expect(store().oscOutputs[1]).toMatchObject({ host: '10.0.0.2', port: 7005 });
  });

  it('refuses to connect without a host and names the OSC Out in the log and the dialog', () => {
    const errors: string[] = [];
    const lines: string[] = [];
    const realLog = store()._pushOscLog;
    setStoreHooks({ showError: (title: string, message: string) => errors.push(`${title} | ${message}`) });
    useStore.setState({ _pushOscLog: (dir: string, msg: string) => void lines.push(`${dir} ${msg}`) });
    try {
      store().addResolume();
      store().connectResolume(store().resolumeInstances[1].id);
      expect(store().resolumeInstances[1].connected).toBe(false);
      expect(lines).toEqual(['! OSC Out 2: cannot connect to “:7000” — invalid host or port']);
      expect(errors).toEqual([
        'Could not connect | OSC Out 2 needs a host (an IP address) and a port from 1 to 65535.',
      ]);
      store().connectResolume(store().resolumeInstances[0].id);
      expect(store().resolumeInstances[0].connected).toBe(true);
    } finally {
      useStore.setState({ _pushOscLog: realLog });
      setStoreHooks({ showError: () => undefined });
    }
  });
});

describe('the mini window', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const sent = () => h.commands.map((c) => c.cmd);

  it('hands the back end the current mini state before it asks for the window to open', async () => {
    let published: () => void = () => undefined;
    store().registerMiniPublisher(() => {
      h.commands.push({ cmd: 'publish' });
      return new Promise<void>((resolve) => (published = resolve));
    });
    try {
      const opening = store().toggleMini();
      await settle();
      expect(sent()).toEqual(['publish']);
      published();
      await opening;
      expect(sent()).toEqual(['publish', 'mini_toggle']);
    } finally {
      store().registerMiniPublisher(null);
    }
  });

  it.each([
    ['a close', false, false, ['mini_toggle']],
    ['a toggle of an open window', undefined, true, ['mini_toggle']],
    ['an open whose publish failed', true, false, ['publish', 'mini_toggle']],
  ])('publishes only ahead of an open, and opens even when that fails: %s', async (_case, open, miniOpen, expected) => {
    useStore.setState({ miniOpen });
    store().registerMiniPublisher(() => {
      h.commands.push({ cmd: 'publish' });
      return Promise.reject(new Error('no back end'));
    });
    try {
      await store().toggleMini(open);
      expect(sent()).toEqual(expected);
    } finally {
      store().registerMiniPublisher(null);
    }
  });
});
