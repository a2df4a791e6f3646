import { describe, expect, it } from 'vitest';
import type { MiniClock } from '../poll';
import type { MiniAppState } from '../types';
import { folderPlayhead, liveFrame, smoothAnchor } from './clock';
import { miniCounters, NO_TIMECODE } from './counters';
import { NO_ANCHOR, type ClockAnchor, type MiniSessionState } from './session';

const clock = (position: number, over: Partial<MiniClock> = {}): MiniClock => ({
  position,
  fps: 25,
  running: true,
  src: 'clock',
  off: null,
  folder: null,
  ...over,
});

// Anchored at frame 100 at t = 1000 ms, running at 25 fps: at t = 1400 the prediction is 110.
const running: ClockAnchor = { ...NO_ANCHOR, frame: 100, at: 1000, fps: 25, running: true, src: 'clock', have: true };

describe('smoothAnchor', () => {
  it.each([
    ['no anchor yet: taken as is', NO_ANCHOR, clock(110.4), 110.4],
    ['on time: stays on the prediction', running, clock(110), 110],
    ['small error ahead: a quarter of it', running, clock(111), 110.25],
    ['small error behind: a quarter of it', running, clock(109), 109.75],
    ['error of exactly 1.5 frames: still blended', running, clock(111.5), 110.375],
    ['jump above 1.5 frames: snaps', running, clock(111.6), 111.6],
    ['jump backwards: snaps', running, clock(50), 50],
    ['clock stopped: taken as is', running, clock(111, { running: false }), 111],
    ['fps changed: taken as is', running, clock(111, { fps: 30 }), 111],
    ['started running: taken as is', { ...running, running: false }, clock(111), 111],
  ])('%s', (_name, anchor, reading, frame) => {
    const next = smoothAnchor(anchor, reading, 1400);
    expect(next.frame).toBeCloseTo(frame, 9);
    expect(next).toMatchObject({ at: 1400, have: true, fps: reading.fps, running: reading.running });
  });

  it('carries the LTC offset and folder of the reading', () => {
    const next = smoothAnchor(running, clock(110, { src: 'ltc', off: 90000, folder: 'f2' }), 1400);
    expect(next).toMatchObject({ src: 'ltc', off: 90000, folder: 'f2' });
  });

  it('the live frame moves only while running', () => {
    expect(liveFrame(running, 2000)).toBe(125);
    expect(liveFrame({ ...running, running: false }, 2000)).toBe(100);
  });
});

function sessionState(app: Partial<MiniAppState>, anchor: Partial<ClockAnchor> = {}, extra: Partial<MiniSessionState> = {}) {
  const full: MiniAppState = {
    fps: 25,
    off: 0,
    mode: 'stopped',
    running: false,
    ltc: { on: false, locked: false },
    playing: null,
    active: 'a',
    lang: 'en',
    folders: [],
    sel: [],
    cb: false,
    undo: false,
    redo: false,
    ack: 0,
    ...app,
  };
  return { app: full, anchor: { ...NO_ANCHOR, have: true, ...anchor }, scrub: null, ...extra } as MiniSessionState;
}

describe('folderPlayhead with a scrub', () => {
  const app = { folders: [{ id: 'a', name: 'A', offset: 0, color: '#fff', ph: 40 }] };
  const scrub = { folder: 'a', frame: 200, live: false, until: 1600 };

  it.each([
    ['live scrub: the scrubbed frame', { ...scrub, live: true }, 40, 5000, 200],
    ['released, published still far and time left: the scrubbed frame', scrub, 40, 1000, 200],
    ['released, published caught up within 1.5 frames: the published one', scrub, 198.6, 1000, 198.6],
    ['released, 600 ms over: the published one', scrub, 40, 1600, 40],
  ])('%s', (_name, s, ph, now, expected) => {
    const state = sessionState({ folders: [{ ...app.folders[0], ph }] }, {}, { scrub: s });
    expect(folderPlayhead(state, 'a', now)).toBe(expected);
  });
});

describe('miniCounters', () => {
  const folder = {
    id: 'a',
    name: 'A',
    offset: 250,
    color: '#fff',
    ph: 100,
    clips: [
      { id: 'c1', tr: 't', ln: 0, start: 0, dur: 50, name: 'one', color: '#fff' },
      { id: 'c2', tr: 't', ln: 0, start: 150, dur: 100, name: 'two', color: '#fff' },
      { id: 'c3', tr: 't', ln: 0, start: 400, dur: 100, name: 'gone', color: '#fff', hid: 1 as const },
    ],
    cues: [
      { start: 0, name: 'one' },
      { start: 150, name: 'two' },
    ],
  };

  it('shows the folder position with its offset, the next cue and the time to the last visible end', () => {
    expect(miniCounters(sessionState({ folders: [folder] }), 0)).toEqual({
      current: '00:00:14:00',
      next: '-00:00:02:00',
      nextName: 'two',
      remaining: '00:00:06:00',
    });
  });

  it('without an upcoming cue shows the placeholder and a remaining time not below 0', () => {
    expect(miniCounters(sessionState({ folders: [{ ...folder, ph: 300 }] }), 0)).toMatchObject({
      next: NO_TIMECODE,
      nextName: null,
      remaining: '00:00:00:00',
    });
  });

  it('while LTC is read counts the clock folder with the clock offset', () => {
    const other = { id: 'b', name: 'B', offset: 0, color: '#fff', ph: 0 };
    const state = sessionState(
      { folders: [other, { ...folder, ph: 0 }], active: 'b' },
      { src: 'ltc', folder: 'a', off: 25, frame: 125, running: false },
    );
    expect(miniCounters(state, 0)).toMatchObject({ current: '00:00:06:00', nextName: 'two', next: '-00:00:01:00' });
  });
});
