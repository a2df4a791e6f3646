import { beforeEach, describe, expect, it } from 'vitest';
import { makeClip, makeCue, makeFolder } from '../model/constructors';
import { emptyMap } from '../model/maps';
import { parseTc } from '../model/timecode';
import type { Clip, ClipMap, Cue, CueMap, Folder } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { handleCueListKey } from './keys';
import {
  clickSelection,
  cueMatches,
  displayedCues,
  folderDropBefore,
  searchKey,
  shiftRange,
  sortedCues,
  virtualRange,
  visibleFolders,
} from './listModel';

interface Fixture {
  folder: Folder;
  cues: CueMap;
  clips: ClipMap;
}

/** A folder of cues named by the keys of `starts`, each with clips at the frames given. */
function fixture(starts: Record<string, number[]>, options: { music?: number[] } = {}): Fixture {
  const folder = makeFolder('Show');
  const cues = emptyMap<Cue>();
  const clips = emptyMap<Clip>();
  for (const [name, frames] of Object.entries(starts)) {
    const cue = makeCue({ name, oscAddress: `/composition/layers/1/clips/${name.length}/connect` });
    cues[cue.id] = cue;
    folder.children.push(cue.id);
    for (const frame of frames) {
      const clip = { ...makeClip(cue.id, folder.tracks[0].id, frame, 10, '', name), folderId: folder.id };
      clips[clip.id] = clip;
    }
  }
  for (const frame of options.music ?? []) {
    const clip = { ...makeClip(null, folder.tracks[0].id, frame, 10, '', 'song', { isMusic: true }), folderId: folder.id };
    clips[clip.id] = clip;
  }
  return { folder, cues, clips };
}

const names = (list: readonly Cue[]) => list.map((c) => c.name);

describe('cue order in the active folder', () => {
  it.each([
    ['a cue with clips at 500 and 100 sorts by 100', { a: [300], b: [500, 100], c: [200] }, ['b', 'c', 'a']],
    ['cues without clips follow in folder order', { a: [], b: [50], c: [], d: [10] }, ['d', 'b', 'a', 'c']],
    ['equal keys keep the folder order', { a: [40], b: [40], c: [10] }, ['c', 'a', 'b']],
  ])('%s', (_case, starts, expected) => {
    const { folder, cues, clips } = fixture(starts);
    expect(names(sortedCues(folder, cues, clips))).toEqual(expected);
  });

  it('counts neither music clips nor clips of other folders', () => {
    const { folder, cues, clips } = fixture({ a: [100], b: [] }, { music: [0] });
    const b = folder.children[1];
    const elsewhere = { ...makeClip(b, 't', 0, 10, '', 'b'), folderId: 'other' };
    clips[elsewhere.id] = elsewhere;
    expect(names(sortedCues(folder, cues, clips))).toEqual(['a', 'b']);
  });

  // The order's keys are kept per clips map: an edit of the clips is a new map and sorts anew,
  // a rename (new cues, the same clips) keeps them.
  it('sorts anew when a clip moves and keeps the order through a rename', () => {
    const { folder, cues, clips } = fixture({ a: [100], b: [200] });
    expect(names(sortedCues(folder, cues, clips))).toEqual(['a', 'b']);
    const [aId, bId] = folder.children;
    const bClip = Object.values(clips).find((clip) => clip.cueId === bId)!;
    const moved = { ...clips, [bClip.id]: { ...bClip, startFrame: 50 } };
    expect(names(sortedCues(folder, cues, moved))).toEqual(['b', 'a']);
    const renamed = { ...cues, [aId]: { ...cues[aId], name: 'a2' } };
    expect(names(sortedCues(folder, renamed, moved))).toEqual(['b', 'a2']);
    expect(names(sortedCues(folder, renamed, clips))).toEqual(['a2', 'b']);
  });

  it('skips ids of cues that no longer exist', () => {
    const { folder, cues, clips } = fixture({ a: [] });
    expect(names(sortedCues({ ...folder, children: ['gone', ...folder.children] }, cues, clips))).toEqual(['a']);
  });
});

describe('search', () => {
  const fps = 25;
  const cue = makeCue({ name: 'Intro Blast', oscAddress: '/composition/layers/3/clips/7/connect', triggerFrame: 25 * 61 + 12 });

  it.each([
    ['the trigger timecode as shown', '00:01:01:12', true],
    ['part of the address', 'layers/3/clips/7', true],
    ['part of the name in another case', '  intro BL ', true],
    ['a time the cue does not have', '00:01:01:13', false],
    ['a text spanning name and address', 'blast /composition', true],
  ])('%s', (_case, text, found) => {
    expect(cueMatches(cue, searchKey(text), fps)).toBe(found);
  });

  it('lists a folder named by the search or holding a matching cue, and filters the active folder', () => {
    const show = fixture({ 'Opening hit': [20], Outro: [10] });
    const other = fixture({ Chorus: [] });
    const named = { ...makeFolder('Opening act') };
    const folders = [show.folder, other.folder, named];
    const cues = { ...show.cues, ...other.cues };
    expect(visibleFolders(folders, cues, searchKey('opening'), 25).map((f) => f.name)).toEqual(['Show', 'Opening act']);
    expect(visibleFolders(folders, cues, '', 25)).toHaveLength(3);
    expect(names(displayedCues(show.folder, show.cues, show.clips, searchKey('o'), 25))).toEqual(['Outro', 'Opening hit']);
    expect(names(displayedCues(show.folder, show.cues, show.clips, searchKey('chorus'), 25))).toEqual([]);
  });
});

describe('OFFSET field', () => {
  it.each([
    ['1:00', 25, 25],
    ['00:00:10:00', 25, 250],
    ['1:02:03', 25, (60 + 2) * 25 + 3],
    ['5', 30, 150],
    ['01;00;00;00', 30, 3600 * 30],
  ])('"%s" at %i fps gives %i frames', (text, fps, frames) => {
    expect(parseTc(text, fps)).toBe(frames);
  });
});

describe('Shift range', () => {
  it.each([
    ['forwards', ['a', 'b', 'c', 'd'], 'b', 'd', ['b', 'c', 'd']],
    ['backwards', ['a', 'b', 'c', 'd'], 'c', 'a', ['a', 'b', 'c']],
    ['on the anchor itself', ['a', 'b'], 'b', 'b', ['b']],
    ['anchor hidden by the search', ['a', 'c'], 'b', 'c', ['c']],
  ])('%s', (_case, displayed, anchorId, clicked, expected) => {
    expect(shiftRange(displayed, { folderId: 'f', cueId: anchorId }, 'f', clicked)).toEqual(expected);
  });

  it('selects the cue alone without an anchor or with one in another folder', () => {
    expect(shiftRange(['a', 'b'], null, 'f', 'b')).toEqual(['b']);
    expect(shiftRange(['a', 'b'], { folderId: 'g', cueId: 'a' }, 'f', 'b')).toEqual(['b']);
  });
});

describe('Shift range in displayed order under a search', () => {
  beforeEach(() => {
    freshStore();
  });

  it('Delete after a Shift-click removes only the cues shown between the two clicks', () => {
    // Folder order: hit-1, hidden-a, hit-2, hidden-b, hit-3; shown by clip time: hit-3, hit-1, hit-2.
    const ids: Record<string, string> = {};
    for (const name of ['hit-1', 'hidden-a', 'hit-2', 'hidden-b', 'hit-3']) ids[name] = store().addCue({ name });
    const lane = store().folders[0].tracks[0].id;
    const at: Record<string, number> = { 'hit-1': 100, 'hidden-a': 150, 'hit-2': 200, 'hidden-b': 50, 'hit-3': 10 };
    for (const [name, frame] of Object.entries(at)) store().placeClip(ids[name], lane, frame);

    const state = store();
    const folder = state.folders.find((f) => f.id === state.activeFolderId)!;
    const shown = displayedCues(folder, state.cues, state.clips, searchKey('hit'), state.fps).map((c) => c.id);
    expect(shown).toEqual([ids['hit-3'], ids['hit-1'], ids['hit-2']]);

    // Click hit-3 (the anchor), Shift-click hit-1: the two neighbours on screen, nothing hidden.
    store().setSelectedCueIds(shiftRange(shown, { folderId: folder.id, cueId: ids['hit-3'] }, folder.id, ids['hit-1']));
    expect(store().selectedCueIds).toEqual([ids['hit-3'], ids['hit-1']]);

    store().setFocusedPanel('cues');
    const used = handleCueListKey({ key: 'Delete', ctrlKey: false, metaKey: false, defaultPrevented: false, target: null }, store());
    expect(used).toBe(true);
    expect(Object.values(store().cues).map((c) => c.name).sort()).toEqual(['hidden-a', 'hidden-b', 'hit-2']);
  });
});

describe('grip drag', () => {
  beforeEach(() => {
    freshStore();
  });

  it('a reorder over several cards is one undo step', () => {
    const ids = ['a', 'b', 'c', 'd'].map((name) => store().addCue({ name }));
    const folderId = store().activeFolderId!;
    const order = () => store().folders.find((f) => f.id === folderId)!.children;
    const before = [...order()];
    // The grip passes over c, then b, then a; the release closes the step.
    for (const target of [ids[2], ids[1], ids[0]]) store().moveCueInFolder(folderId, ids[3], target);
    store()._flushEdit();
    expect(order()).toEqual([ids[3], ids[0], ids[1], ids[2]]);
    store().undo();
    expect(order()).toEqual(before);
  });
});

describe('cue list keys', () => {
  beforeEach(() => {
    freshStore();
  });

  const key = (k: string, extra: Partial<{ ctrlKey: boolean; target: EventTarget | null }> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    defaultPrevented: false,
    target: null,
    ...extra,
  });

  it('act only while the cue list is focused, with a selection, and never in a text field', () => {
    const id = store().addCue({ name: 'x' });
    store().setSelectedCueIds([id]);
    store().setFocusedPanel('clips');
    expect(handleCueListKey(key('Delete'), store())).toBe(false);
    store().setFocusedPanel('cues');
    const field = { tagName: 'INPUT', type: 'text' } as unknown as EventTarget;
    expect(handleCueListKey(key('Backspace', { target: field }), store())).toBe(false);
    expect(handleCueListKey(key('c', { ctrlKey: true }), store())).toBe(true);
    expect(store().cuesClipboard?.map((c) => c.id)).toEqual([id]);
    expect(handleCueListKey(key('v', { ctrlKey: true }), store())).toBe(true);
    expect(Object.keys(store().cues)).toHaveLength(2);
    useStore.setState({ selectedCueIds: [] });
    expect(handleCueListKey(key('Delete'), store())).toBe(false);
  });
});

describe('click selection', () => {
  it('selects every clip of the cue in any folder and no single clip when there are two', () => {
    const { folder, clips } = fixture({ a: [10], b: [20] });
    const a = folder.children[0];
    const elsewhere = { ...makeClip(a, 't', 0, 10, '', 'a'), folderId: 'other' };
    clips[elsewhere.id] = elsewhere;
    const two = clickSelection(clips, a);
    expect(two.selectedClipIds).toHaveLength(2);
    expect(two.selectedClipId).toBeNull();
    expect(two.selectedCueIds).toEqual([]);
    const one = clickSelection(clips, folder.children[1]);
    expect(one.selectedClipId).toBe(one.selectedClipIds[0]);
  });
});

describe('virtual range', () => {
  it.each([
    ['at the top', 100, 50, 0, 500, { start: 0, end: 20 }],
    ['scrolled into the middle', 100, 50, -2000, 500, { start: 30, end: 60 }],
    ['near the end', 100, 50, -4800, 500, { start: 86, end: 100 }],
    ['list below the view keeps only the margin', 100, 50, 800, 500, { start: 0, end: 4 }],
  ])('%s', (_case, count, pitch, top, height, expected) => {
    expect(virtualRange(count, pitch, top, height)).toEqual(expected);
  });
});

describe('folder drop', () => {
  const folders = ['a', 'b', 'c'].map((name) => ({ ...makeFolder(name), id: name }));
  it.each([
    ['upper half goes before the row', 'a', 'c', false, 'c'],
    ['lower half goes before the next row', 'a', 'b', true, 'c'],
    ['lower half of the last row goes to the end', 'a', 'c', true, null],
    ['lower half of the row above goes before the row itself', 'c', 'a', true, 'b'],
    ['onto itself does nothing', 'b', 'b', true, undefined],
  ])('%s', (_case, dragged, target, after, before) => {
    expect(folderDropBefore(folders, dragged, target, after)).toBe(before);
  });
});
