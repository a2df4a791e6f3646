import { describe, expect, it } from 'vitest';
import {
  EMPTY_VIEW,
  FRAME_GAP_MS,
  STALL_GAP_MS,
  STALL_TIMER_MS,
  adoptReply,
  pollDue,
  startMiniPoller,
  type MiniView,
} from './poll';

const clock = { frame: 100, pos: 100.5, fps: 30, running: true, src: 'internal', off: 0, folder: null };
const reply = (seq: number, app: unknown, c: unknown = clock) => JSON.stringify({ clock: c, seq, app });

describe('adoptReply', () => {
  const held: MiniView = { seq: 4, app: { mode: 'paused' }, clock: null };

  it('replaces state and sequence number when the reply carries an app object', () => {
    const next = adoptReply(held, reply(5, { mode: 'playing' }));
    expect(next).toEqual({
      seq: 5,
      app: { mode: 'playing' },
      clock: { position: 100.5, fps: 30, running: true, src: 'internal', off: 0, folder: null },
    });
  });

  it.each([
    ['null', null],
    ['an array', [1, 2]],
    ['a text', '{"mode":"x"}'],
    ['absent', undefined],
  ])('keeps the old state and sequence number when app is %s, moving only the clock', (_n, app) => {
    const next = adoptReply(held, reply(9, app, { ...clock, pos: 7 }));
    expect(next.seq).toBe(4);
    expect(next.app).toBe(held.app);
    expect(next.clock?.position).toBe(7);
  });

  it.each([
    ['pos when finite', { pos: 12.5, frame: 12 }, 12.5],
    ['frame when pos is absent', { frame: 12 }, 12],
    ['frame when pos is not a number', { pos: null, frame: 3 }, 3],
    ['0 when neither is a number', { pos: 'x' }, 0],
  ])('takes the position from %s', (_n, fields, position) => {
    expect(adoptReply(EMPTY_VIEW, reply(0, null, fields)).clock).toEqual({
      position,
      fps: 25,
      running: false,
      src: null,
      off: null,
      folder: null,
    });
  });

  it('takes an already parsed reply as is', () => {
    expect(adoptReply(EMPTY_VIEW, { clock, seq: 1, app: { ack: 0 } }).app).toEqual({ ack: 0 });
  });

  it.each([['not JSON', 'nope'], ['a JSON array', '[]'], ['a number', 3]])('throws on a reply that is %s', (_n, bad) => {
    expect(() => adoptReply(held, bad)).toThrow();
  });
});

describe('pollDue', () => {
  it.each([
    ['frame', 100, 100 - FRAME_GAP_MS, false, true],
    ['frame', 100, 100 - FRAME_GAP_MS + 1, false, false],
    ['frame', 100, 100 - FRAME_GAP_MS - 50, true, false],
    ['frame', 0, Number.NEGATIVE_INFINITY, false, true],
    ['timer', 1000, 1000 - STALL_GAP_MS - 1, false, true],
    ['timer', 1000, 1000 - STALL_GAP_MS, false, false],
    ['timer', 1000, 0, true, false],
  ] as const)('%s at %d, last start %d, in flight %s: %s', (trigger, now, last, inFlight, due) => {
    expect(pollDue(trigger, now, last, inFlight)).toBe(due);
  });
});

describe('startMiniPoller', () => {
  /** Frames, the timer and the clock are stepped by hand; replies are settled by hand. */
  function harness() {
    let now = 0;
    let frame: (() => void) | null = null;
    let timer: { ms: number; run: () => void } | null = null;
    const requests: Array<{ seq: number; settle: (reply: unknown) => void; fail: () => void }> = [];
    const updates: Array<{ view: MiniView; connected: boolean }> = [];
    const poller = startMiniPoller({
      now: () => now,
      onFrame: (cb) => {
        frame = cb;
      },
      every: (ms, run) => {
        timer = { ms, run };
        return () => {
          timer = null;
        };
      },
      fetch: (seq) =>
        new Promise((resolve, reject) => requests.push({ seq, settle: resolve, fail: () => reject('gone') })),
      update: (view, connected) => updates.push({ view, connected }),
    });
    const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
    return {
      poller,
      requests,
      updates,
      flush,
      advance: (ms: number) => void (now += ms),
      frame: () => frame?.(),
      tick: () => timer?.run(),
      timerMs: () => timer?.ms,
    };
  }

  it('keeps one request in flight and sends the adopted sequence number', async () => {
    const h = harness();
    h.frame();
    h.advance(16);
    h.frame();
    expect(h.requests.map((r) => r.seq)).toEqual([0]);

    h.requests[0].settle(reply(3, { mode: 'playing' }));
    await h.flush();
    h.advance(16);
    h.frame();
    expect(h.requests.map((r) => r.seq)).toEqual([0, 3]);

    // A reply without app leaves the number where it was.
    h.requests[1].settle(reply(3, null));
    await h.flush();
    h.advance(16);
    h.frame();
    expect(h.requests.map((r) => r.seq)).toEqual([0, 3, 3]);
    expect(h.updates.at(-1)).toMatchObject({ connected: true, view: { seq: 3, app: { mode: 'playing' } } });
  });

  it('goes on from the view the page holds: its first poll sends that number', async () => {
    const requests: number[] = [];
    const poller = startMiniPoller(
      {
        now: () => 100,
        onFrame: (cb) => void setTimeout(cb, 0),
        every: () => () => undefined,
        fetch: (seq) => {
          requests.push(seq);
          return new Promise(() => undefined);
        },
        update: () => undefined,
      },
      { ...EMPTY_VIEW, seq: 7 },
    );
    await new Promise((resolve) => setTimeout(resolve, 5));
    poller.stop();
    expect(requests).toEqual([7]);
  });

  it('waits the frame gap between polls', async () => {
    const h = harness();
    h.frame();
    h.requests[0].settle(reply(0, null));
    await h.flush();
    h.advance(FRAME_GAP_MS - 1);
    h.frame();
    expect(h.requests).toHaveLength(1);
    h.advance(1);
    h.frame();
    expect(h.requests).toHaveLength(2);
  });

  it('polls from its timer once frames stop', async () => {
    const h = harness();
    expect(h.timerMs()).toBe(STALL_TIMER_MS);
    h.frame();
    h.requests[0].settle(reply(1, { mode: 'stopped' }));
    await h.flush();
    h.advance(STALL_GAP_MS);
    h.tick();
    expect(h.requests).toHaveLength(1);
    h.advance(1);
    h.tick();
    expect(h.requests.map((r) => r.seq)).toEqual([0, 1]);
  });

  it('reports a failed or unreadable reply as disconnected, keeps the state and polls on', async () => {
    const h = harness();
    h.frame();
    h.requests[0].settle(reply(2, { mode: 'playing' }));
    await h.flush();
    h.advance(20);
    h.frame();
    h.requests[1].fail();
    await h.flush();
    h.advance(20);
    h.frame();
    h.requests[2].settle('not json');
    await h.flush();
    expect(h.updates.map((u) => u.connected)).toEqual([true, false, false]);
    expect(h.updates.at(-1)?.view).toMatchObject({ seq: 2, app: { mode: 'playing' } });
    h.advance(20);
    h.frame();
    expect(h.requests.map((r) => r.seq)).toEqual([0, 2, 2, 2]);
  });

  it('stops polling and reporting once stopped', async () => {
    const h = harness();
    h.frame();
    h.poller.stop();
    h.requests[0].settle(reply(1, { mode: 'playing' }));
    await h.flush();
    h.advance(1000);
    h.frame();
    h.tick();
    expect(h.requests).toHaveLength(1);
    expect(h.updates).toEqual([]);
  });
});
