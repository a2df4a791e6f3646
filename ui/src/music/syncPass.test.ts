import { describe, expect, it } from 'vitest';
import {
  BLOCKED_RETRY_MS,
  chooseOutput,
  FIRST_MEMORY,
  newTrack,
  PARK_TOL,
  SEEK_TOL,
  syncPass,
  unblock,
  type MusicMedia,
  type PassClip,
  type PassMemory,
} from './syncPass';

const FPS = 25;
const SONG = 180;

/** A media element whose position runs with the fake clock while it plays. */
class FakeAudio implements MusicMedia {
  playbackRate = 1;
  paused = true;
  ended = false;
  duration = SONG;
  seeks: number[] = [];
  plays = 0;
  loads = 0;
  private base = 0;
  private since = 0;

  /** How long (ms) a seek keeps a playing element standing still. */
  seekMs = 0;
  /** How long (ms) after play() the element begins to play (and play() settles). */
  startMs = 0;
  /** How long (ms) a started element then stands still though play() has settled. */
  stallMs = 0;
  private waiters: Array<{ at: number; resolve: () => void }> = [];

  constructor(
    private clock: { now: number },
    /** Answers each play(): undefined starts, an error name refuses. */
    private refusals: string[] = [],
  ) {}

  get seeking(): boolean {
    return !this.paused && this.clock.now < this.since;
  }

  get currentTime(): number {
    if (this.paused) return this.base;
    const ran = Math.max(0, this.clock.now - this.since) / 1000;
    return Math.min(this.duration, this.base + ran * this.playbackRate);
  }

  set currentTime(value: number) {
    this.seeks.push(value);
    this.base = value;
    this.since = this.clock.now + (this.paused ? 0 : this.seekMs);
  }

  /** Moves the position without counting a seek (the decoder wandering off). */
  slip(seconds: number): void {
    this.base = this.currentTime + seconds;
    this.since = this.clock.now;
  }

  play(): Promise<void> {
    this.plays += 1;
    const refusal = this.refusals.shift();
    if (refusal) {
      const error = new Error(refusal);
      error.name = refusal;
      return Promise.reject(error);
    }
    this.base = this.currentTime;
    this.since = this.clock.now + this.startMs + this.stallMs;
    this.stallMs = 0;
    this.paused = false;
    if (this.startMs <= 0) return Promise.resolve();
    const at = this.since;
    return new Promise((resolve) => this.waiters.push({ at, resolve }));
  }

  /** Settles the play() calls whose start has come. */
  wake(): void {
    const due = this.waiters.filter((waiter) => waiter.at <= this.clock.now);
    this.waiters = this.waiters.filter((waiter) => waiter.at > this.clock.now);
    for (const waiter of due) waiter.resolve();
  }

  pause(): void {
    this.base = this.currentTime;
    this.paused = true;
  }

  load(): void {
    this.loads += 1;
    this.base = 0;
    this.paused = true;
    this.ended = false;
  }
}

const settle = () => new Promise((ok) => setTimeout(ok, 0));

/**
 * One music clip under a fake transport. `tick(ms)` moves the clock in steps of 100 ms (the
 * engine's timer while running) and runs a pass at each step; the transport position follows
 * the clock while playing.
 */
function rig(clip: Partial<PassClip> = {}, refusals: string[] = []) {
  const clock = { now: 1000 };
  const el = new FakeAudio(clock, refusals);
  const track = newTrack('c1', el, 'blob:song', clock.now);
  const theClip: PassClip = { folderId: 'f1', startFrame: 0, durationFrames: SONG * FPS, audioDuration: SONG, ...clip };
  const refused: unknown[] = [];
  const hooks = { now: () => clock.now, refused: (_t: unknown, error: unknown) => void refused.push(error) };
  let memory: PassMemory = FIRST_MEMORY;
  // `lag` frames: how far behind the clock the position the page has heard of is.
  const transport = { playing: false, frame: 0, lag: 0 };
  let again: number | null = null;
  const pass = () => {
    const result = syncPass(
      memory,
      { playing: transport.playing, folderId: 'f1', frame: Math.round(transport.frame) - transport.lag, fps: FPS, now: clock.now },
      [{ track, clip: theClip }],
      hooks,
    );
    memory = result.memory;
    again = result.again;
  };
  const tick = async (ms: number, step = 100) => {
    for (let done = 0; done < ms; done += step) {
      clock.now += step;
      if (transport.playing) transport.frame += (step / 1000) * FPS;
      el.wake();
      pass();
      await settle();
    }
  };
  /** The song time the clip should be at. */
  const songTime = () => Math.round(transport.frame) / FPS - theClip.startFrame / FPS + (theClip.audioOffset ?? 0);
  return {
    clock,
    el,
    track,
    transport,
    refused,
    pass,
    tick,
    songTime,
    get again() {
      return again;
    },
  };
}

async function playingRig(at = 10, seekMs = 0, lag = 0) {
  const r = rig();
  r.el.seekMs = seekMs;
  r.transport.lag = lag;
  r.transport.frame = at * FPS;
  r.transport.playing = true;
  r.pass();
  await settle();
  expect(r.track.mode).toBe('locked');
  await r.tick(600);
  return r;
}

describe('sync pass while playing', () => {
  it('starts the element at the clip position and locks', async () => {
    const r = await playingRig(10);
    expect(r.el.paused).toBe(false);
    expect(r.el.seeks[0]).toBeCloseTo(10, 5);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThan(SEEK_TOL);
  });

  it.each([
    ['forward by 1 s', 1],
    ['back by 0.5 s', -0.5],
    ['forward by 30 s', 30],
  ])('a seek %s moves the song within 400 ms', async (_name, seconds) => {
    const r = await playingRig(20);
    r.transport.frame += seconds * FPS;
    await r.tick(400);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThanOrEqual(SEEK_TOL);
  });

  it('an element whose seeks take 90 ms still lands on the clock within 400 ms, without chasing it', async () => {
    const r = await playingRig(20, 90);
    const seeks = r.el.seeks.length;
    for (const seconds of [1, -3, 0.5]) {
      r.transport.frame += seconds * FPS;
      await r.tick(400, 50);
      expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThanOrEqual(SEEK_TOL);
      // Settled: the rest of the jump window and the steady checks leave it alone.
      const settled = r.el.seeks.length;
      await r.tick(1000);
      expect(r.el.seeks.length).toBe(settled);
    }
    // The first jump teaches the element's seek time; later ones need one seek each.
    expect(r.el.seeks.length - seeks).toBeLessThanOrEqual(2 + 1 + 1);
  });

  it('a first correction that lands a seek time behind is redone, though the heard clock lags a frame', async () => {
    const r = await playingRig(20, 90, 1);
    // The seek itself is heard at once (its own store change); the ticks after it lag again.
    r.transport.lag = 0;
    r.transport.frame += 2 * FPS;
    r.pass();
    r.transport.lag = 1;
    await r.tick(400, 50);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThanOrEqual(SEEK_TOL);
  });

  it('leaves a drift of 1 s alone and corrects one past 1.2 s', async () => {
    const r = await playingRig(20);
    const seeks = r.el.seeks.length;
    r.el.slip(-1);
    await r.tick(3000);
    expect(r.el.seeks.length).toBe(seeks);
    expect(r.songTime() - r.el.currentTime).toBeCloseTo(1, 1);

    r.el.slip(-0.3);
    await r.tick(600);
    expect(r.el.seeks.length).toBe(seeks + 1);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThan(SEEK_TOL);
    expect(r.el.playbackRate).toBe(1);
  });

  it('keeps a clip whose audio offset lies beyond the song silent', async () => {
    const r = rig({ audioOffset: SONG + 5 });
    r.transport.playing = true;
    r.transport.frame = 2 * FPS;
    await r.tick(1500);
    expect(r.el.plays).toBe(0);
    expect(r.el.paused).toBe(true);
  });

  it('pauses the element once the playhead leaves the clip', async () => {
    const r = rig({ startFrame: 0, durationFrames: 2 * FPS });
    r.transport.playing = true;
    await r.tick(1000);
    expect(r.el.paused).toBe(false);
    await r.tick(1500);
    expect(r.el.paused).toBe(true);
    expect(r.track.mode).toBe('idle');
  });
});

describe('an element loaded long before its first start', () => {
  /** A rig whose element sat loaded and parked for `satMs` before the transport starts at 10 s. */
  async function satRig(satMs: number, startMs = 0) {
    const r = rig();
    r.el.startMs = startMs;
    await r.tick(satMs);
    r.transport.frame = 10 * FPS;
    r.transport.playing = true;
    r.pass();
    await settle();
    return r;
  }

  it.each([
    ['seconds', 4000, 1],
    ['a moment', 100, 0],
  ])(
    'left loaded for %s before its first start, it is loaded afresh only then: WebKitGTK kept such a song silent as long as it sat',
    async (_name, satMs, loads) => {
      const r = await satRig(satMs);
      await r.tick(600);
      expect(r.el.loads).toBe(loads);
      expect(r.el.paused).toBe(false);
      expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThan(SEEK_TOL);
      // Once it has played, stopping and starting again seconds later keeps its media.
      r.transport.playing = false;
      await r.tick(4000);
      r.transport.playing = true;
      await r.tick(600);
      expect(r.el.loads).toBe(loads);
      expect(r.el.paused).toBe(false);
    },
  );

  it('stopped right after its first start, it is loaded afresh again at the next', async () => {
    const r = await satRig(4000);
    await r.tick(200);
    r.transport.playing = false;
    await r.tick(4000);
    r.transport.playing = true;
    await r.tick(600);
    expect(r.el.loads).toBe(2);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThan(SEEK_TOL);
  });

  it('regression: a song standing still for 700 ms after a settled start ran that late until the next steady check', async () => {
    const r = rig();
    r.el.stallMs = 700;
    r.transport.frame = 10 * FPS;
    r.transport.playing = true;
    r.pass();
    await settle();
    expect(r.track.mode).toBe('locked');
    // Half a second after it began to move it is on the clock, and stays there without seeking.
    await r.tick(700 + 500, 50);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThanOrEqual(SEEK_TOL);
    const seeks = r.el.seeks.length;
    await r.tick(2000);
    expect(r.el.seeks.length).toBe(seeks);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThanOrEqual(SEEK_TOL);
  });

  it('a start that takes effect 300 ms late, after the fresh load, is brought onto the clock within 400 ms', async () => {
    const r = await satRig(4000, 300);
    r.el.seekMs = 90;
    await r.tick(300 + 400, 50);
    expect(r.track.mode).toBe('locked');
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThanOrEqual(SEEK_TOL);
    const seeks = r.el.seeks.length;
    await r.tick(2000);
    expect(r.el.seeks.length).toBe(seeks);
  });
});

describe('refused starts', () => {
  it('a refused start is logged once and retried after 1 s', async () => {
    const r = rig({}, ['NotAllowedError', 'NotAllowedError']);
    r.transport.playing = true;
    await r.tick(100);
    expect(r.el.plays).toBe(1);
    expect(r.track.blocked).toBe(true);
    await r.tick(BLOCKED_RETRY_MS - 200);
    expect(r.el.plays).toBe(1);
    await r.tick(200);
    expect(r.el.plays).toBe(2);
    await r.tick(BLOCKED_RETRY_MS);
    expect(r.el.plays).toBe(3);
    expect(r.el.paused).toBe(false);
    expect(r.refused).toHaveLength(1);
  });

  it('a gesture lets the next pass start it at once', async () => {
    const r = rig({}, ['NotAllowedError']);
    r.transport.playing = true;
    await r.tick(100);
    expect(r.track.blocked).toBe(true);
    expect(unblock([r.track])).toBe(true);
    await r.tick(100);
    expect(r.el.plays).toBe(2);
    expect(r.track.mode).toBe('locked');
  });

  it('an aborted start is neither blocked nor logged', async () => {
    const r = rig({}, ['AbortError']);
    r.transport.playing = true;
    await r.tick(100);
    expect(r.track.blocked).toBe(false);
    expect(r.refused).toHaveLength(0);
    await r.tick(100);
    expect(r.el.plays).toBe(2);
  });
});

describe('sync pass while stopped', () => {
  it('scrubbing parks the song at the playhead within 0.06 s, seeking at most every 120 ms', async () => {
    const r = rig();
    r.transport.frame = 5 * FPS;
    r.pass();
    // A scrub: a new position every 16 ms for one second.
    for (let i = 0; i < 60; i += 1) {
      r.clock.now += 16;
      r.transport.frame += 3;
      r.pass();
    }
    expect(r.el.seeks.length).toBeLessThanOrEqual(Math.ceil((60 * 16) / 120) + 1);
    // The last position waited for its turn; the follow-up pass the engine schedules parks it.
    expect(r.again).not.toBeNull();
    r.clock.now += r.again ?? 0;
    r.pass();
    expect(r.el.paused).toBe(true);
    expect(Math.abs(r.el.currentTime - r.songTime())).toBeLessThanOrEqual(PARK_TOL);
  });

  it('stopping pauses a playing element and parks it', async () => {
    const r = await playingRig(30);
    r.transport.playing = false;
    r.transport.frame = 12 * FPS;
    await r.tick(200);
    expect(r.el.paused).toBe(true);
    expect(r.el.currentTime).toBeCloseTo(12, 1);
  });
});

describe('jump detection', () => {
  it('ordinary progress is not a jump: a drift under 1.2 s stays', async () => {
    const r = await playingRig(20);
    r.el.slip(0.5);
    const seeks = r.el.seeks.length;
    await r.tick(2000);
    expect(r.el.seeks.length).toBe(seeks);
  });
});

describe('chooseOutput', () => {
  const outputs = [
    { deviceId: 'a', label: '' },
    { deviceId: 'spk', label: 'Speakers (Realtek(R) Audio)' },
    { deviceId: 'hdmi', label: 'HDMI Out' },
  ];
  it.each([
    ['the chosen id', { outputDeviceId: 'x1', audioOutput: 'HDMI Out' }, 'x1'],
    ['the same label', { outputDeviceId: '', audioOutput: 'HDMI Out' }, 'hdmi'],
    ['the label before " ("', { outputDeviceId: '', audioOutput: 'Speakers (2- Realtek)' }, 'spk'],
    ['no match', { outputDeviceId: '', audioOutput: 'Headphones' }, 'default'],
    ['nothing chosen', { outputDeviceId: '', audioOutput: '' }, 'default'],
  ])('%s', (_name, chosen, expected) => {
    expect(chooseOutput(chosen, outputs)).toBe(expected);
  });
});
