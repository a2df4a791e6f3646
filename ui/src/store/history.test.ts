import { beforeEach, describe, expect, it } from 'vitest';
import { getEditSeq, HISTORY_LIMIT } from './history';
import { freshStore, store, type Harness } from './testKit';
import { useStore } from './useStore';

let h: Harness;
beforeEach(() => {
  h = freshStore();
});

function addClip(frame = 0): string {
  const cueId = store().addCue({ oscAddress: '/composition/layers/1/clips/1/connect' });
  const track = store().folders[0].tracks[0].id;
  return store().placeClip(cueId, track, frame)!;
}

describe('undo history', () => {
  it('keeps the last 60 steps of 61 edits; undo then redo returns the same state', () => {
    for (let i = 0; i < HISTORY_LIMIT + 1; i += 1) store().addCue({ name: `c${i}` });
    expect(store()._history).toHaveLength(HISTORY_LIMIT);
    const after = store().cues;
    store().undo();
    expect(Object.keys(store().cues)).toHaveLength(HISTORY_LIMIT);
    store().redo();
    expect(store().cues).toBe(after);
  });

  it('undoes everything it kept, then stops', () => {
    for (let i = 0; i < 3; i += 1) store().addCue();
    for (let i = 0; i < 5; i += 1) store().undo();
    expect(Object.keys(store().cues)).toHaveLength(0);
    expect(store()._future).toHaveLength(3);
  });

  it('empties the redo list on a new edit after an undo', () => {
    store().addCue();
    store().addCue();
    store().undo();
    expect(store()._future).toHaveLength(1);
    store().addCue();
    expect(store()._future).toHaveLength(0);
  });

  it('never changes a snapshot in place', () => {
    const id = addClip(10);
    const before = store().clips;
    const beforeClip = before[id];
    store().updateClip(id, { startFrame: 50 });
    expect(before[id]).toBe(beforeClip);
    expect(beforeClip.startFrame).toBe(10);
    expect(store().clips).not.toBe(before);
  });

  it('repairs the selection after an undo', () => {
    const id = addClip();
    store().selectClip(id);
    store().undo();
    expect(store().selectedClipIds).toEqual([]);
    expect(store().selectedClipId).toBeNull();
  });
});

describe('coalesced edits', () => {
  it('makes a three-second drag one step', () => {
    const id = addClip();
    const steps = store()._history.length;
    for (let t = 0; t < 3000; t += 50) {
      store().updateClip(id, { startFrame: t / 10 });
      h.clock.advance(50);
    }
    expect(store()._history).toHaveLength(steps);
    h.clock.advance(900);
    expect(store()._history).toHaveLength(steps + 1);
    store().undo();
    expect(store().clips[id].startFrame).toBe(0);
  });

  it('closes the edit at a pointer press, so a second drag within 900 ms is a second step', () => {
    const id = addClip();
    const steps = store()._history.length;
    store().updateClip(id, { startFrame: 10 });
    h.clock.advance(100);
    store().commitClip();
    store().updateClip(id, { startFrame: 20 });
    h.clock.advance(900);
    expect(store()._history).toHaveLength(steps + 2);
  });

  it('leaves no step for an edit that changed nothing', () => {
    const id = addClip(5);
    const steps = store()._history.length;
    store().updateClip(id, { startFrame: 5, durationFrames: store().clips[id].durationFrames });
    store()._beginEdit();
    h.clock.advance(1000);
    expect(store()._history).toHaveLength(steps);
  });

  it('keeps a gesture that rests mid-way one step, and a cancelled one no step', () => {
    const id = addClip();
    const steps = store()._history.length;

    // A move that rests 1.5 s half-way, then goes on and is released.
    let release = store()._holdEdit();
    store().updateClip(id, { startFrame: 20 });
    h.clock.advance(1500);
    store().updateClip(id, { startFrame: 40 });
    release();
    store().commitClip();
    expect(store()._history).toHaveLength(steps + 1);
    store().undo();
    expect(store().clips[id].startFrame).toBe(0);

    // A trim that rests 1.5 s, then is cancelled: the values of the press come back, no step.
    const before = store()._history.length;
    release = store()._holdEdit();
    store().updateClip(id, { durationFrames: 10 });
    h.clock.advance(1500);
    store().updateClip(id, { durationFrames: 90 });
    release();
    store().commitClip();
    h.clock.advance(1000);
    expect(store()._history).toHaveLength(before);
  });

  it('lets the timer close the edit again once the gesture lets go without a commit', () => {
    const id = addClip();
    const steps = store()._history.length;
    const release = store()._holdEdit();
    store().updateClip(id, { startFrame: 30 });
    h.clock.advance(1500);
    expect(store()._history).toHaveLength(steps);
    release();
    release();
    h.clock.advance(900);
    expect(store()._history).toHaveLength(steps + 1);
    store().updateClip(id, { startFrame: 60 });
    h.clock.advance(900);
    expect(store()._history).toHaveLength(steps + 2);
  });

  it('closes an open edit before a step-taking action', () => {
    const id = addClip();
    const steps = store()._history.length;
    store().updateClip(id, { startFrame: 40 });
    store().addCue();
    expect(store()._history).toHaveLength(steps + 2);
  });
});

describe('setFps', () => {
  it('rescales frames from 25 to 30, keeping offsets on their timecode', async () => {
    await store().setFps(25);
    const id = addClip(250);
    const folderId = store().activeFolderId;
    store().setFolderOffset(folderId, 10 * 25 + 12);
    store().setFolderPlayhead('other', 50);
    await store().setFps(30);
    expect(store().clips[id].startFrame).toBe(300);
    expect(store().folders[0].offsetFrames).toBe(10 * 30 + 14);
    expect(store().offsetFrames).toBe(10 * 30 + 14);
    expect(store().folderPlayheads.other).toBe(60);
    expect(store().ltc.frames).toBe(30);
    expect(h.commands.map((c) => c.cmd).slice(-3)).toEqual(['tc_set_fps', 'tc_seek', 'tc_set_offset']);
  });

  it('takes a step only when the whole rate changes', async () => {
    await store().setFps(30);
    expect(store()._history).toHaveLength(0);
    await store().setFps(29.97);
    expect(store()._history).toHaveLength(0);
    expect(store().fps).toBe(29.97);
    expect(store().ltc.frames).toBe(29.97);
    await store().setFps(25);
    expect(store()._history).toHaveLength(1);
  });

  it.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY])('ignores %d', async (fps) => {
    await store().setFps(fps);
    expect(store().fps).toBe(30);
    expect(h.commands).toHaveLength(0);
  });

  it('restores the rate and tells the clock when undone', async () => {
    await store().setFps(25);
    h.commands.length = 0;
    store().undo();
    expect(store().fps).toBe(30);
    expect(store().ltc.frames).toBe(30);
    expect(h.commands).toEqual([{ cmd: 'tc_set_fps', args: { fps: 30 } }]);
  });
});

describe('dirty signature', () => {
  it.each([
    ['connecting an OSC Out', () => store().setResolumeConnected(store().resolumeInstances[0].id, true)],
    ['collapsing a folder', () => store().toggleFolderCollapse(store().folders[0].id)],
    ['selecting', () => store().setSelectedCueIds(['x'])],
    ['moving the playhead', () => store().setFolderPlayhead(store().folders[0].id, 99)],
    ['changing a live LTC flag', () => store()._setLtcLocked(true)],
  ])('stays clean after %s', (_label, act) => {
    const seq = getEditSeq();
    act();
    expect(store().dirty).toBe(false);
    expect(getEditSeq()).toBe(seq);
  });

  it.each([
    ['adding a cue', () => void store().addCue()],
    ['renaming an OSC Out', () => store().updateResolume(store().resolumeInstances[0].id, { name: 'Stage' })],
    ['locking a track', () => store().toggleTrackLock(store().folders[0].tracks[0].id)],
    ['changing the LTC delay', () => store().updateLtc({ delayMs: 40 })],
    ['adding an OSC input', () => store().addOscInput()],
  ])('marks the show dirty after %s', (_label, act) => {
    const seq = getEditSeq();
    act();
    expect(store().dirty).toBe(true);
    expect(getEditSeq()).toBeGreaterThan(seq);
  });

  it.each([
    ['stopped', false],
    ['playing', true],
  ])('switching the active folder while %s is not an edit (it marked the show dirty)', (_label, running) => {
    const main = store().activeFolderId;
    const other = store().addFolder('B');
    store().markSaved();
    useStore.setState({ running, transportMode: running ? 'playing' : 'stopped', playingFolderId: running ? other : null });
    const seq = getEditSeq();
    store().setActiveFolder(main);
    store().setActiveFolder(other);
    expect(store().activeFolderId).toBe(other);
    expect(store().dirty).toBe(false);
    expect(getEditSeq()).toBe(seq);
  });

  it('undoing every edit back to the saved state clears the unsaved mark; redo sets it again', () => {
    const id = addClip(10);
    store().markSaved({ projectName: 'Show' });
    store().updateClip(id, { startFrame: 50 });
    store()._flushEdit();
    store().addCue({ name: 'Later' });
    expect(store().dirty).toBe(true);
    store().undo();
    expect(store().dirty).toBe(true);
    store().undo();
    expect(store().dirty).toBe(false);
    // Past the saved state, and forward again through it.
    store().undo();
    expect(store().dirty).toBe(true);
    store().redo();
    expect(store().dirty).toBe(false);
    store().redo();
    expect(store().dirty).toBe(true);
  });

  it.each([
    ['an edit the history does not keep (an OSC input) stays unsaved', () => store().addOscInput()],
    [
      'a save that missed later edits knows the file no more',
      () => {
        const seq = getEditSeq() - 1;
        expect(store().markSaved({ seq })).toBe(false);
      },
    ],
  ])('after undoing back to the saved state: %s', (_label, between) => {
    store().markSaved();
    store().addCue();
    between();
    store().undo();
    expect(store()._history).toHaveLength(0);
    expect(store().dirty).toBe(true);
  });

  it('keeps dirty when an edit happened during the save', () => {
    store().addCue();
    const seq = getEditSeq();
    store().addCue();
    expect(store().markSaved({ seq })).toBe(false);
    expect(store().dirty).toBe(true);
    expect(store().markSaved({ seq: getEditSeq(), projectName: 'Show' })).toBe(true);
    expect(store().dirty).toBe(false);
    expect(store().projectName).toBe('Show');
  });
});
