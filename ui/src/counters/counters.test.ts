import { beforeEach, describe, expect, it } from 'vitest';
import { makeClip, makeCue, makeFolder } from '../model/constructors';
import { emptyMap } from '../model/maps';
import type { Clip, Cue, Folder } from '../model/types';
import { defaultLtc, defaultLtcInfo } from '../store/defaults';
import { store } from '../store/testKit';
import { useStore } from '../store/useStore';
import {
  counterScalePercent,
  countersFrame,
  countersReadout,
  NO_TIMECODE,
  sharedReadout,
  shownFolderId,
  steppedCounterScale,
  timecodeParts,
  type CounterSource,
} from './counters';

interface ClipSpec {
  start: number;
  length?: number;
  /** The cue's name; null: a cue that no longer exists. */
  cue?: string | null;
  hidden?: boolean;
  music?: boolean;
  folder?: Folder;
}

/** A show of two folders, A (active) and B, at 25 fps with nothing playing. */
function show() {
  const a = makeFolder('A');
  const b = makeFolder('B');
  const state: CounterSource = {
    currentFrame: 0,
    offsetFrames: 0,
    fps: 25,
    clips: emptyMap<Clip>(),
    cues: emptyMap<Cue>(),
    folders: [a, b],
    activeFolderId: a.id,
    playingFolderId: null,
    folderPlayheads: emptyMap<number>(),
    running: false,
    ltc: defaultLtc(),
    ltcInfo: defaultLtcInfo(),
  };
  const addClip = ({ start, length = 10, cue, hidden, music, folder = a }: ClipSpec): Clip => {
    // A null cue stands for one deleted since: the clip still names it.
    let cueId: string | null = cue === null ? 'deleted' : null;
    if (cue !== null && !music) {
      const made = makeCue({});
      made.name = cue ?? `cue@${start}`;
      state.cues = { ...state.cues, [made.id]: made };
      cueId = made.id;
    }
    const clip = makeClip(cueId, folder.tracks[0].id, start, length, '', '', { isMusic: !!music });
    clip.folderId = folder.id;
    if (hidden) clip.hidden = true;
    state.clips = Object.assign(emptyMap<Clip>(), state.clips, { [clip.id]: clip });
    return clip;
  };
  return { a, b, state, addClip };
}

describe('next cue and remaining', () => {
  it('does not count a clip starting at the current frame as next', () => {
    const { state, addClip } = show();
    addClip({ start: 0, cue: 'first' });
    addClip({ start: 50, cue: 'second' });
    const readout = countersReadout(state);
    expect(readout.next).toBe('-00:00:02:00');
    expect(readout.nextName).toBe('second');
  });

  it.each([
    [
      'a folder whose only clips are hidden',
      [
        { start: 10, hidden: true },
        { start: 90, length: 40, hidden: true },
      ],
      '00:00:00:00',
    ],
    ['a folder without clips', [], '00:00:00:00'],
    ['music clips only (they end the folder but are no cue)', [{ start: 0, length: 125, music: true }], '00:00:05:00'],
    ['a clip whose cue was deleted', [{ start: 20, length: 30, cue: null }], '00:00:02:00'],
  ] as [string, ClipSpec[], string][])('shows no next cue for %s', (_name, clips, remaining) => {
    const { state, addClip } = show();
    for (const spec of clips) addClip(spec);
    const readout = countersReadout(state);
    expect(readout.next).toBe(NO_TIMECODE);
    expect(readout.nextName).toBeNull();
    expect(readout.remaining).toBe(remaining);
  });

  it('takes the earliest cue after the frame whatever the clip order, and the end over all visible clips', () => {
    const { state, addClip } = show();
    addClip({ start: 300, cue: 'late' });
    addClip({ start: 60, cue: 'soon' });
    addClip({ start: 20, cue: 'passed' });
    addClip({ start: 40, length: 500, hidden: true });
    addClip({ start: 200, length: 300, music: true });
    state.currentFrame = 30;
    const readout = countersReadout(state);
    expect(readout.nextName).toBe('soon');
    expect(readout.next).toBe('-00:00:01:05');
    expect(readout.remaining).toBe('00:00:18:20'); // 500 - 30 frames
  });

  it('adds the shown folder offset to CURRENT only', () => {
    const { a, state, addClip } = show();
    state.folders = [{ ...a, offsetFrames: 25 * 3600 }, state.folders[1]];
    addClip({ start: 100, cue: 'x' });
    state.currentFrame = 50;
    const readout = countersReadout(state);
    expect(readout.current).toBe('01:00:02:00');
    expect(readout.next).toBe('-00:00:02:00');
  });
});

describe('the shown folder and its position', () => {
  let fixture: ReturnType<typeof show>;
  beforeEach(() => {
    fixture = show();
    const { a, b, state, addClip } = fixture;
    addClip({ start: 100, cue: 'A cue' });
    addClip({ start: 600, cue: 'B cue', folder: b });
    // B was played to frame 500 and paused; the user then picked A, whose playhead stands at 40.
    state.playingFolderId = b.id;
    state.currentFrame = 500;
    state.folderPlayheads = Object.assign(emptyMap<number>(), { [b.id]: 500, [a.id]: 40 });
  });

  it('does not show a paused other folder position on the active folder', () => {
    const readout = countersReadout(fixture.state);
    expect(shownFolderId(fixture.state)).toBe(fixture.a.id);
    expect(readout.current).toBe('00:00:01:15'); // A's own playhead, 40 frames
    expect(readout.nextName).toBe('A cue');
    expect(readout.next).toBe('-00:00:02:10'); // 100 - 40
    expect(readout.remaining).toBe('00:00:02:20'); // 110 - 40
  });

  it('shows an active folder without a playhead of its own at 0 while another is paused', () => {
    const { state, a } = fixture;
    state.folderPlayheads = Object.assign(emptyMap<number>(), { [state.playingFolderId as string]: 500 });
    expect(shownFolderId(state)).toBe(a.id);
    expect(countersReadout(state).current).toBe('00:00:00:00');
  });

  it.each([
    ['the clock runs', { running: true }],
    ['LTC is read', { ltc: { ...defaultLtc(), reading: true, locked: true } }],
  ])('follows the playing folder and currentFrame while %s', (_name, patch) => {
    const state = { ...fixture.state, ...patch };
    expect(shownFolderId(state)).toBe(fixture.b.id);
    const readout = countersReadout(state);
    expect(readout.current).toBe('00:00:20:00');
    expect(readout.nextName).toBe('B cue');
    expect(readout.next).toBe('-00:00:04:00');
  });

  it('shows the active folder while the clock runs with no folder playing', () => {
    const state = { ...fixture.state, running: true, playingFolderId: null };
    expect(shownFolderId(state)).toBe(fixture.a.id);
  });
});

describe('LTC input', () => {
  const ltc = (reading: boolean, locked = reading) => ({ ...defaultLtc(), reading, locked });

  it.each([
    [';', 'LTC read, drop-frame source, 30 fps', true, true, 30],
    [';', 'LTC read, drop-frame source, 29.97 fps', true, true, 29.97],
    [':', 'LTC off with a drop-frame flag left from the last source', false, true, 30],
    [':', 'LTC read, non-drop source', true, false, 30],
    [':', 'LTC read, drop-frame flag at 25 fps', true, true, 25],
  ])('separates the frames with "%s" for %s', (sep, _name, reading, drop, fps) => {
    const { state } = show();
    state.fps = fps;
    state.ltc = ltc(reading);
    state.ltcInfo = { ...defaultLtcInfo(), drop };
    expect(timecodeParts(countersReadout(state).current).sep).toBe(sep);
    expect(timecodeParts(countersReadout(state).remaining).sep).toBe(':');
  });

  it.each([
    ['off', false, false],
    ['waiting', true, false],
    ['locked', true, true],
  ])('is %s when read=%s and locked=%s', (expected, reading, locked) => {
    const { state } = show();
    state.ltc = ltc(reading, locked);
    expect(countersReadout(state).ltcState).toBe(expected);
  });

  const locked = { reading: true, locked: true };
  it.each([
    ['compensation is the rounded sum of both delays', { delayMs: 12.4, videoMs: 20.3 }, {}, { compensationMs: 33 }],
    ['a negative compensation stays negative', { delayMs: -40, videoMs: 5 }, {}, { compensationMs: -35 }],
    ['a locked source 0.7 fps off warns', locked, { measuredFps: 25.7 }, { mismatchFps: 25.7 }],
    ['a locked source 0.5 fps off does not', locked, { measuredFps: 25.5 }, { mismatchFps: null }],
    ['an unlocked source never warns of its rate', { reading: true }, { measuredFps: 30 }, { mismatchFps: null }],
    ['a reader error shows while LTC is read', { reading: true }, { error: 'gone' }, { ltcError: 'gone' }],
    ['a reader error left from before does not', {}, { error: 'gone' }, { ltcError: null }],
    [
      'regression: the asked LTC input away, another read, warned nowhere',
      { reading: true, audioInput: 'LTC In' },
      { fallback: true, requested: 'LTC In', device: 'Mic' },
      { ltcAway: 'LTC In', ltcAwayDevice: 'Mic', ltcAwayOwnOutput: false },
    ],
    [
      'the asked LTC input away, nothing read instead of the songs',
      { reading: true, audioInput: 'LTC In' },
      { fallback: true, requested: 'LTC In', device: '', ownOutput: true },
      { ltcAway: 'LTC In', ltcAwayDevice: '', ltcAwayOwnOutput: true },
    ],
    ['the asked LTC input read: no warning', { reading: true }, { requested: 'LTC In', device: 'LTC In' }, { ltcAway: null }],
    ['an away input left from before LTC was off: no warning', {}, { fallback: true, requested: 'LTC In' }, { ltcAway: null }],
  ])('%s', (_name, ltcPatch, infoPatch, expected) => {
    const { state } = show();
    state.ltc = { ...defaultLtc(), ...ltcPatch };
    state.ltcInfo = { ...defaultLtcInfo(), ...infoPatch };
    expect(countersReadout(state)).toMatchObject(expected);
  });
});

describe('what a tick of the clock changes', () => {
  // The bar renders again only when its frame changes, member by member: a tick must change
  // the ticking timecodes and nothing the frame holds, or every tick renders the whole bar.
  it("leaves the bar's frame equal while the position, the next cue and the time left move", () => {
    const { state, addClip } = show();
    addClip({ start: 10, cue: 'one' });
    addClip({ start: 40, length: 60, cue: 'two' });
    state.ltc = { ...defaultLtc(), reading: true, locked: true, delayMs: 40 };
    state.ltcInfo = { ...defaultLtcInfo(), measuredFps: 27 };
    const frames: ReturnType<typeof countersFrame>[] = [];
    const readouts: ReturnType<typeof sharedReadout>[] = [];
    for (const frame of [0, 1, 11, 12, 40, 41]) {
      const tick = { ...state, currentFrame: frame };
      frames.push(countersFrame(tick));
      readouts.push(sharedReadout(tick));
    }
    for (const frame of frames) expect(frame).toEqual(frames[0]);
    expect(new Set(readouts.map((r) => r.current)).size).toBe(6);
    expect(new Set(readouts.map((r) => r.nextName))).toEqual(new Set(['one', 'two', null]));
  });

  it('works the readout out once for a state, again for the next one', () => {
    const { state, addClip } = show();
    addClip({ start: 10, cue: 'one' });
    const first = sharedReadout(state);
    expect(sharedReadout(state)).toBe(first);
    expect(countersFrame(state).fps).toBe(25);
    const next = { ...state, currentFrame: 5 };
    expect(sharedReadout(next)).not.toBe(first);
    expect(sharedReadout(next)).toEqual(countersReadout(next));
  });
});

describe('counter size', () => {
  it('stops at 60 % and 300 % whatever the number of presses', () => {
    const press = (direction: 1 | -1, times: number) => {
      for (let i = 0; i < times; i += 1) {
        store().setCounterScale(steppedCounterScale(store().counterScale, direction));
      }
      return counterScalePercent(store().counterScale);
    };
    useStore.setState({ counterScale: 1 });
    expect(press(1, 1)).toBe('115%');
    expect(press(-1, 1)).toBe('100%');
    expect(press(-1, 2)).toBe('70%');
    expect(press(-1, 5)).toBe('60%');
    expect(press(1, 30)).toBe('300%');
    expect(press(-1, 1)).toBe('285%');
  });
});
