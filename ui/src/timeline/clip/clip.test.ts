import { beforeEach, describe, expect, it } from 'vitest';
import type { Clip, Song, Track } from '../../model/types';
import { freshStore, store, type Harness } from '../../store/testKit';
import type { Store } from '../../store/types';
import { clipMarks, clipTooltip, keyframeEditorShown, keyframeSpec, songSecondsAt } from './derive';
import {
  changedFields,
  dragPatches,
  leftTrim,
  memberOf,
  restorePatches,
  singleMoveStart,
  type DragMember,
  type DragRecord,
} from './gesture';
import {
  clipWidth,
  handleWidth,
  labelFontSize,
  noteFontSize,
  pressMode,
  slotFontSize,
  slotNeedsShort,
  stickyShift,
} from './layout';
import { clipMenuItems, menuTargets } from './menu';
import { snapCandidates, snapFrame, snapThreshold } from './snap';
import { sameClipProps } from './TimelineClip';
import type { TimelineClipProps } from './types';

function clip(fields: Partial<Clip> & { id: string }): Clip {
  return {
    cueId: 'cue1',
    folderId: 'f1',
    track: 'v1',
    startFrame: 0,
    durationFrames: 30,
    color: '#ff0000',
    name: 'clip',
    isMusic: false,
    musicId: null,
    audioUrl: null,
    audioData: null,
    audioMime: null,
    peaks: null,
    audioDuration: null,
    ...fields,
  };
}

const lane = (id: string, kind: Track['kind'], locked = false): Track => ({ id, name: id, kind, locked });
const LANES = [lane('v3', 'video'), lane('v2', 'video'), lane('v1', 'video'), lane('a1', 'audio'), lane('r1', 'rec')];
const member = (fields: Partial<DragMember> & { id: string }): DragMember => ({
  isMusic: false,
  start: 0,
  length: 30,
  lane: 'v1',
  offset: undefined,
  ...fields,
});
const noSnap = (frame: number) => frame;

describe('snapping', () => {
  it.each([
    // zoom, threshold in frames
    [4, 2],
    [20, 1],
    [8, 1],
    [0.5, 16],
  ])('at zoom %s an edge snaps within %s frames', (zoom, threshold) => {
    expect(snapThreshold(zoom)).toBe(threshold);
    expect(snapFrame(100, 100 + threshold, [], zoom)).toBe(100 + threshold);
    expect(snapFrame(100, 100 + threshold + 1, [], zoom)).toBe(100);
  });

  it.each([
    ['the playhead alone', 102, [], 102],
    ['a nearer clip edge beats the playhead', 102, [101], 101],
    ['a farther clip edge leaves the playhead', 101, [102], 101],
    ['at equal distance the later candidate wins', 98, [102], 102],
    ['of two list candidates at equal distance the later wins', 500, [99, 101], 101],
    ['nothing near: the frame itself', 500, [200], 100],
  ])('%s', (_name, playhead, candidates, expected) => {
    expect(snapFrame(100, playhead, candidates, 4)).toBe(expected);
  });

  it('a moved clip snaps by its end when its start is near nothing: 2 frames at zoom 4, not 3', () => {
    const dragged = member({ id: 'c', start: 0, length: 50 });
    const snap = (frame: number) => snapFrame(frame, 100, [], 4);
    expect(singleMoveStart(dragged, 48, snap)).toBe(50);
    expect(singleMoveStart(dragged, 47, snap)).toBe(47);
  });

  it('candidates: other clips of the folder, and song notes inside music clips for cue clips only', () => {
    const song = {
      id: 's1',
      notes: [
        { id: 'b1', text: '', t: 2, children: [{ id: 'i1', text: '', t: 3.5 }, { id: 'i2', text: '', t: null }] },
        { id: 'b2', text: '', t: 60, children: [] },
      ],
    } as unknown as Song;
    const dragged = clip({ id: 'me', startFrame: 5, durationFrames: 10 });
    const other = clip({ id: 'o', startFrame: 40, durationFrames: 20 });
    const music = clip({
      id: 'm',
      cueId: null,
      isMusic: true,
      musicId: 's1',
      startFrame: 100,
      durationFrames: 250,
      audioOffset: 1,
      track: 'a1',
    });
    // Notes at 2 s and 3.5 s of the song, 1 s skipped: frames 125 and 162.5 → 163; 60 s lies outside.
    expect(snapCandidates(dragged, [dragged, other, music], [song], 25)).toEqual([40, 60, 100, 350, 125, 163]);
    const draggedMusic = clip({ ...music, id: 'm2' });
    expect(snapCandidates(draggedMusic, [draggedMusic, other, music], [song], 25)).toEqual([40, 60, 100, 350]);
  });
});

describe('clip label', () => {
  const none = { piano: false, startOnly: false, follow: false, hidden: false };
  it.each([
    ['fits a wide clip, a third of the lane', 'Cue', none, 200, 64, 18],
    ['never below 8', 'A long cue name', none, 60, 64, 8],
    ['each mark counts two letters', 'Hit', { ...none, piano: true, follow: true }, 100, 200, 20],
    ['never above 30', 'X', none, 1000, 200, 30],
    ['an even size', 'X', none, 1000, 50, 14],
  ])('%s', (_name, name, marks, width, laneHeight, size) => {
    expect(labelFontSize(name, marks, width, laneHeight)).toBe(size);
  });

  it('slot and note lines are 72 and 68 percent of the label', () => {
    expect([slotFontSize(18), noteFontSize(18)]).toEqual([13, 12]);
  });

  it('the slot line takes its short form when the long one does not fit', () => {
    const long = 'Layer 2 · Column 3 · Clip 3';
    expect(slotNeedsShort(long, 18, 200)).toBe(true);
    expect(slotNeedsShort(long, 18, 240)).toBe(false);
  });

  it('a sticky label follows the view edge, stopping 110 pixels before the clip end', () => {
    expect(stickyShift(100, 500, 50)).toBe(0);
    expect(stickyShift(100, 500, 300)).toBe(200);
    expect(stickyShift(100, 500, 600)).toBe(390);
    expect(stickyShift(100, 80, 150)).toBe(0);
  });
});

describe('clip box and press zones', () => {
  it('a clip 5 pixels wide is drawn 6 pixels wide', () => {
    expect(clipWidth(1.25, 4)).toBe(6);
    expect(clipWidth(10, 4)).toBe(40);
  });

  // A press within 12 pixels of either edge used to trim, so a clip under 24 pixels had no
  // room left to move it (a one-frame clip at zoom 4 is drawn 6 pixels wide: every press trimmed).
  it.each([
    [6, [0, 3, 5.9], ['move', 'move', 'move']],
    [13, [0, 6, 12.9], ['move', 'move', 'move']],
    [14, [2, 7, 12], ['resize-l', 'move', 'resize-r']],
    [24, [7, 8, 15.9, 16], ['resize-l', 'move', 'move', 'resize-r']],
    [100, [11, 12, 87, 88], ['resize-l', 'move', 'move', 'resize-r']],
  ])('narrow clips can be moved: width %s', (width, xs, modes) => {
    expect(xs.map((x) => pressMode(x, width))).toEqual(modes);
  });

  it('trim handles: none below 14 pixels, at most a third of the clip, at most 14 pixels', () => {
    expect([13, 30, 60].map(handleWidth)).toEqual([0, 10, 14]);
  });
});

describe('moves and trims', () => {
  const record = (members: DragMember[], mode: DragRecord['mode'], group: boolean): DragRecord => ({
    mode,
    pressX: 0,
    members,
    group,
    candidates: [],
  });
  const input = (dx: number, under: Track | null = null) => ({ dx, under, lanes: LANES, fps: 25, snap: noSnap });

  it('a group move that would push its earliest clip below frame 0 stops every member together', () => {
    const members = [member({ id: 'a', start: 40 }), member({ id: 'b', start: 10, lane: 'v2' })];
    const out = dragPatches(record(members, 'move', true), input(-25));
    expect(out.get('a')).toEqual({ startFrame: 30, track: 'v1' });
    expect(out.get('b')).toEqual({ startFrame: 0, track: 'v2' });
  });

  it.each([
    ['one lane up moves both', [member({ id: 'p', lane: 'v2' }), member({ id: 'q', lane: 'v1' })], 'v3', ['v3', 'v2']],
    ['the top member limits the shift', [member({ id: 'p' }), member({ id: 'q', lane: 'v2' })], 'v3', ['v2', 'v3']],
    ['rec lanes are cue lanes too', [member({ id: 'p' }), member({ id: 'q', lane: 'v2' })], 'r1', ['r1', 'v1']],
    ['a pointer on the other class shifts nothing', [member({ id: 'p', lane: 'v2' })], 'a1', ['v2']],
    [
      'music members keep to the audio lanes',
      [member({ id: 'p', lane: 'v2' }), member({ id: 'm', isMusic: true, lane: 'a1' })],
      'v3',
      ['v2', 'a1'],
    ],
  ])('group lane shift: %s', (_name, members, under, lanes) => {
    const out = dragPatches(record(members, 'move', true), input(0, LANES.find((l) => l.id === under)!));
    expect(members.map((m) => out.get(m.id)?.track)).toEqual(lanes);
  });

  it('a group member whose new lane is locked keeps its own lane', () => {
    const lanes = [lane('v3', 'video', true), lane('v2', 'video'), lane('v1', 'video')];
    const members = [member({ id: 'p', lane: 'v1' }), member({ id: 'q', lane: 'v2' })];
    const out = dragPatches(record(members, 'move', true), { ...input(0, lanes[1]), lanes });
    expect([out.get('p')?.track, out.get('q')?.track]).toEqual(['v2', 'v2']);
  });

  it.each([
    ['a free cue lane', lane('v3', 'video'), 'v3'],
    ['a locked lane', lane('v3', 'video', true), 'v1'],
    ['an audio lane', lane('a1', 'audio'), 'v1'],
    ['no lane', null, 'v1'],
  ])('a single cue clip moved over %s goes to %s', (_name, under, expected) => {
    const out = dragPatches(record([member({ id: 'c', start: 10 })], 'move', false), input(5, under));
    expect(out.get('c')).toEqual({ startFrame: 15, track: expected });
  });

  it('a right trim never leaves less than one frame; a group trims each by the same frames', () => {
    const single = dragPatches(record([member({ id: 'c' })], 'resize-r', false), input(-100));
    expect(single.get('c')).toEqual({ durationFrames: 1 });
    const members = [member({ id: 'a', length: 10 }), member({ id: 'b', length: 40 })];
    const group = dragPatches(record(members, 'resize-r', true), input(-20.4));
    expect([group.get('a'), group.get('b')]).toEqual([{ durationFrames: 1 }, { durationFrames: 20 }]);
  });

  it('a left trim of a music clip reaches back no further than the song start; its offset falls with it', () => {
    const song = member({ id: 'm', isMusic: true, start: 100, length: 200, offset: 2, lane: 'a1' });
    expect(dragPatches(record([song], 'resize-l', false), input(-80)).get('m')).toEqual({
      startFrame: 50,
      durationFrames: 250,
      audioOffset: 0,
    });
    expect(leftTrim(song, 80, 25)).toEqual({ startFrame: 80, durationFrames: 220, audioOffset: 1.2 });
    expect(leftTrim(song, 150, 25)).toEqual({ startFrame: 150, durationFrames: 150, audioOffset: 4 });
  });

  it('a left trim stops one frame before the clip end; a cue clip reaches frame 0', () => {
    const cue = member({ id: 'c', start: 20, length: 10 });
    expect(leftTrim(cue, 500, 25)).toEqual({ startFrame: 29, durationFrames: 1 });
    const early = dragPatches(record([cue], 'resize-l', false), input(-50));
    expect(early.get('c')).toEqual({ startFrame: 0, durationFrames: 30 });
  });

  it('a left trim snaps its start', () => {
    const cue = member({ id: 'c', start: 20, length: 10 });
    const snap = (frame: number) => snapFrame(frame, 15, [], 4);
    expect(dragPatches(record([cue], 'resize-l', false), { ...input(-3.6), snap }).get('c')).toEqual({
      startFrame: 15,
      durationFrames: 15,
    });
  });

  it('restoring puts back start, length, lane and a music clip’s offset; only real changes are written', () => {
    const music = clip({ id: 'm', isMusic: true, cueId: null, startFrame: 10, durationFrames: 20, track: 'a1' });
    music.audioOffset = 1.5;
    const cue = clip({ id: 'c', startFrame: 4, durationFrames: 8 });
    const back = restorePatches(record([memberOf(music), memberOf(cue)], 'resize-l', true));
    expect(back.get('m')).toEqual({ startFrame: 10, durationFrames: 20, track: 'a1', audioOffset: 1.5 });
    expect(back.get('c')).toEqual({ startFrame: 4, durationFrames: 8, track: 'v1' });
    expect(changedFields(cue, back.get('c')!)).toBeNull();
    const moved = { ...music, startFrame: 0, audioOffset: 1.1 };
    expect(changedFields(moved, back.get('m')!)).toEqual({ startFrame: 10, audioOffset: 1.5 });
  });
});

describe('clip marks', () => {
  const follow = '/composition/layers/1/clips/2/connect';
  const cue = (oscAddress: string, mode: 'trigger' | 'hold' | 'float' = 'trigger') =>
    ({ id: 'cue1', name: 'Cue', color: '#00f', mode, oscAddress }) as never;

  it.each([
    ['start-only', { startOnly: true }, 'trigger', '/composition/tempocontroller/tempotap', { startOnly: true }],
    [
      'start-only of a hand-set follow hides',
      { startOnly: true, follow: true },
      'trigger',
      follow,
      { startOnly: false, follow: true },
    ],
    [
      'start-only of an automatic follow stays, marked for the styles',
      { startOnly: true, follow: true, followAuto: true },
      'trigger',
      follow,
      { startOnly: true, follow: true, followAuto: true, autoOwn: true },
    ],
    ['piano', {}, 'hold', follow, { piano: true }],
    ['hidden and note', { hidden: true, note: 'n' }, 'trigger', follow, { hidden: true, note: true }],
  ] as const)('%s', (_name, fields, mode, address, expected) => {
    const marks = clipMarks(clip({ id: 'c', ...fields } as Clip), cue(address, mode));
    const off = { hidden: false, startOnly: false, note: false, piano: false, follow: false, followAuto: false };
    expect(marks).toEqual({ ...off, autoOwn: false, ...expected });
  });

  it('the tooltip: locked alone, else name, start, length and the mark lines', () => {
    const texts = {
      locked: 'Locked',
      head: (name: string, tc: string, n: number) => `${name} — ${tc} · len ${n}f`,
      hiddenTip: 'Hidden',
      startOnlyHint: 'Start only',
    };
    const c = clip({ id: 'c', startFrame: 50, durationFrames: 12, hidden: true, startOnly: true, note: 'Watch out' });
    expect(clipTooltip(c, cue('/a'), true, 25, texts)).toBe('Locked');
    expect(clipTooltip(c, cue('/a'), false, 25, texts).split('\n')).toEqual([
      'Cue — 00:00:02:00 · len 12f',
      '⊘ Hidden',
      '⇥ Start only',
      '✎ Watch out',
    ]);
  });

  it('the keyframe editor shows above 24 pixels, or above 4 with a curve of two points; never when locked', () => {
    expect([keyframeEditorShown(true, false, 25, 0), keyframeEditorShown(true, false, 24, 0)]).toEqual([true, false]);
    expect([keyframeEditorShown(true, false, 5, 2), keyframeEditorShown(true, false, 4, 2)]).toEqual([true, false]);
    expect(keyframeEditorShown(true, true, 300, 2)).toBe(false);
  });

  it('without a numeric address spec the curve range holds 0..1 and every point', () => {
    expect(keyframeSpec(cue('/custom/thing', 'float'), [{ t: 0, v: -2 }, { t: 1, v: 0.5 }])).toEqual({
      kind: 'float',
      min: -2,
      max: 1,
      def: -2,
    });
  });

  it('the song time under the pointer counts whole frames inside the clip from its offset', () => {
    const music = clip({ id: 'm', isMusic: true, durationFrames: 100, audioOffset: 2 });
    expect(songSecondsAt(music, 41, 4, 25)).toBe(2.4);
    expect(songSecondsAt(music, 9999, 4, 25)).toBe(2 + 99 / 25);
  });
});

describe('clip memo', () => {
  const props = (over: Partial<TimelineClipProps> = {}): TimelineClipProps => ({
    clip: clip({ id: 'c' }),
    cue: null,
    selected: false,
    multiSelected: false,
    fps: 25,
    running: false,
    playingFolderId: null,
    scissorMode: false,
    stick: false,
    laneKind: 'video',
    laneLocked: false,
    zoom: 4,
    laneHeight: 64,
    dragging: false,
    laneAt: LANE_AT,
    lanes: LANE_LIST,
    ...over,
  });
  const LANE_AT = () => null;
  const LANE_LIST = () => LANES;

  it('a clip rebuilt with the same fields does not re-render; a changed field or callback does', () => {
    const base = props();
    expect(sameClipProps(base, props({ clip: { ...base.clip } }))).toBe(true);
    expect(sameClipProps(base, props({ clip: { ...base.clip, startFrame: 1 } }))).toBe(false);
    expect(sameClipProps(base, props({ zoom: 4.5 }))).toBe(false);
    expect(sameClipProps(base, props({ laneAt: () => null }))).toBe(false);
  });
});

describe('undo steps of clip gestures', () => {
  let harness: Harness;
  beforeEach(() => {
    harness = freshStore();
  });

  const placed = () => {
    const cueId = store().addCue({ oscAddress: '/composition/layers/1/clips/1/connect' });
    return store().placeClip(cueId, store().folders[0].tracks[0].id, 10)!;
  };

  it('a drag cancelled by Escape leaves no undo step behind', () => {
    const id = placed();
    const steps = store()._history.length;
    store().updateClip(id, { startFrame: 40, durationFrames: 7 });
    store().updateClip(id, { startFrame: 10, durationFrames: 90 });
    store().commitClip();
    harness.clock.advance(2000);
    expect(store()._history).toHaveLength(steps);
  });

  it('a whole drag, written once per frame, is one undo step', () => {
    const id = placed();
    const steps = store()._history.length;
    for (let frame = 11; frame <= 30; frame += 1) store().updateClip(id, { startFrame: frame });
    store().commitClip();
    expect(store()._history).toHaveLength(steps + 1);
    store().undo();
    expect(store().clips[id].startFrame).toBe(10);
  });
});

describe('clip menu', () => {
  const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key);
  const labels = (items: ReturnType<typeof clipMenuItems>) =>
    items.map((item) =>
      'sep' in item ? '—' : `${item.label}${item.checked ? ' ✓' : ''}${item.disabled ? ' (off)' : ''}`,
    );
  const stateWith = (fields: Partial<Store>) =>
    ({ selectedClipIds: [], clips: {}, musicLibrary: [], clipsClipboard: null, ...fields }) as unknown as Store;
  const cueAt = (oscAddress: string) => ({ id: 'cue1', name: 'Cue', mode: 'trigger', oscAddress }) as never;

  it('a music clip of a library song offers its notes at the song time under the pointer', () => {
    const music = clip({ id: 'm', isMusic: true, cueId: null, musicId: 's1' });
    const state = stateWith({ musicLibrary: [{ id: 's1' } as Song] });
    const items = clipMenuItems(state, music, null, 75.4, t, () => state);
    expect(labels(items)).toEqual([
      'noteslane.addHere {"tc":"1:15"}',
      'notes.menu',
      '—',
      'timeline.copy',
      'timeline.cut',
      'timeline.pasteHere (off)',
      '—',
      'timeline.delete',
    ]);
  });

  it.each([
    [
      'an address that cannot follow',
      { startOnly: true as const },
      '/composition/master',
      ['clipx.startOnly ✓', 'follow.label (off)'],
    ],
    ['a clip connect', { note: 'x' }, '/composition/layers/1/clips/2/connect', ['follow.label']],
    [
      'a following clip: no start-only item',
      { startOnly: true as const, follow: true as const },
      '/composition/columns/3/connect',
      ['follow.label ✓'],
    ],
  ])('a cue clip on %s', (_name, fields, address, middle) => {
    const c = clip({ id: 'c', ...fields });
    const items = labels(clipMenuItems(stateWith({}), c, cueAt(address), 0, t, () => stateWith({})));
    const note = 'note' in fields ? 'clipx.editNote' : 'clipx.addNote';
    expect(items.slice(0, -6)).toEqual([note, ...middle, 'clipx.hide']);
  });

  it('flag items act on the selected cue clips when the clip is among them, else on the clip alone', () => {
    const clips = { a: clip({ id: 'a' }), b: clip({ id: 'b' }), m: clip({ id: 'm', isMusic: true }) };
    expect(menuTargets({ selectedClipIds: ['a', 'b', 'm'], clips }, clips.a)).toEqual(['a', 'b']);
    expect(menuTargets({ selectedClipIds: ['b'], clips }, clips.a)).toEqual(['a']);
  });
});
