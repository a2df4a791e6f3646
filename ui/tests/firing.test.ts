// The interface's own cue firing, as a table of playhead moves and what they send.
import { beforeEach, describe, expect, it } from 'vitest';
import { natItemsFor } from '../src/compiler/build';
import { CueFiring, type FiringState } from '../src/firing/firing';
import { firedClips, mutedClips, prefireCandidates } from '../src/model/live';
import type { Clip, Cue, OscArg } from '../src/model/types';
import { clip, cue, folder, int, out, show } from './fixtures/shows';

type Sent = { address: string; args: OscArg[] };

function rig(cues: Cue[], clips: Clip[], options: { fps?: number; live?: boolean; tracks?: string[] } = {}) {
  let state = {
    ...show({
      folders: [folder('f', options.tracks ?? ['V1', 'V2', 'V3'])],
      cues,
      clips,
      outs: [out('o1', '10.0.0.5', 7000), out('o2', '10.0.0.6', 7001, false)],
      fps: options.fps ?? 25,
      playingFolderId: 'f',
      running: true,
    }),
    transportMode: 'playing',
  } as FiringState;
  const sent: Sent[] = [];
  const log: string[] = [];
  let now = 0;
  const firing = new CueFiring({
    getState: () => state,
    setState: (patch) => (state = { ...state, ...patch }),
    scheduleLive: () => options.live === true,
    log: (dir, msg) => log.push(`${dir} ${msg}`),
    queueOsc: (_host, _port, address, args) => sent.push({ address, args }),
    now: () => (now += 1000),
  });
  /** Addresses sent since the last call. */
  const take = () => sent.splice(0).map((s) => `${s.address} ${s.args.map((a) => a.value).join(' ')}`);
  return { firing, take, log, state: () => state, setState: (patch: Partial<FiringState>) => (state = { ...state, ...patch }) };
}

beforeEach(() => {
  firedClips.clear();
  mutedClips.clear();
  prefireCandidates.clear();
});

describe('firing while the transport runs', () => {
  it('fires a trigger once per pass through its window', () => {
    const r = rig([cue('t', '/a/connect')], [clip('x', 't', 'f', 'V1', 100, 100)]);
    const steps: Array<[string, number, string[]]> = [
      ['start', 90, []],
      ['into the window', 110, ['/a/connect 1']],
      ['further inside', 150, []],
      ['back before it', 50, []],
      ['through it again', 120, ['/a/connect 1']],
    ];
    for (const [name, frame, expected] of steps) {
      r.firing.setCurrentFrame(frame);
      expect(r.take(), name).toEqual(expected);
    }
  });

  it.each([
    ['landing within the tolerance', 104, ['/a/connect 1']],
    ['landing past it', 110, []],
  ])('a start-only clip at 100 at 25 fps: %s', (_name, frame, expected) => {
    const r = rig([cue('t', '/a/connect')], [clip('x', 't', 'f', 'V1', 100, 100, { startOnly: true })]);
    r.firing.seekTo(frame);
    expect(r.take()).toEqual(expected);
  });

  it('a seek landing at 500 catches clips that started within the catch-up window', () => {
    const cues = [cue('a', '/a/connect'), cue('b', '/b/connect'), cue('c', '/c/connect'), cue('d', '/d/connect')];
    const clips = [
      clip('early', 'a', 'f', 'V1', 420, 10), // before 425: not caught
      clip('ended', 'b', 'f', 'V1', 430, 10), // ended, but within the window
      clip('spans', 'c', 'f', 'V1', 300, 300), // contains 500
      clip('ahead', 'd', 'f', 'V1', 501, 10),
    ];
    const r = rig(cues, clips);
    r.firing.seekTo(500);
    expect(r.take()).toEqual(['/c/connect 1', '/b/connect 1']);
  });

  it('fires clips at one frame in lane order, one marked after behind them', () => {
    const cues = [cue('a', '/a/connect'), cue('b', '/b/connect'), cue('c', '/c/connect')];
    const clips = [
      clip('late', 'c', 'f', 'V1', 100, 10, { after: 'top' }),
      clip('third', 'b', 'f', 'V3', 100, 10),
      clip('top', 'a', 'f', 'V1', 100, 10),
    ];
    const r = rig(cues, clips);
    r.firing.setCurrentFrame(99);
    r.firing.setCurrentFrame(101);
    expect(r.take()).toEqual(['/a/connect 1', '/b/connect 1', '/c/connect 1']);
  });

  it('presses a hold at its start, releases it at its end and on stop', () => {
    const hold = cue('h', '/composition/layers/1/clips/1/connect', { mode: 'hold' });
    const r = rig([hold], [clip('x', 'h', 'f', 'V1', 100, 100)]);
    const steps: Array<[number, string[]]> = [
      [90, []],
      [100, ['/composition/layers/1/clips/1/connect 1']],
      [150, []],
      [200, ['/composition/layers/1/clips/1/connect 0']],
    ];
    for (const [frame, expected] of steps) {
      r.firing.setCurrentFrame(frame);
      expect(r.take(), `frame ${frame}`).toEqual(expected);
    }
    r.firing.seekTo(120);
    r.firing.setCurrentFrame(121);
    expect(r.take()).toEqual(['/composition/layers/1/clips/1/connect 1']);
    r.firing.releaseAllHolds();
    expect(r.take()).toEqual(['/composition/layers/1/clips/1/connect 0']);
  });

  it('a hold fired by the interface sends the cue and clip arguments, not 1 and 0', () => {
    const hold = cue('h', '/composition/layers/1/video/opacity', { mode: 'hold', args: [{ type: 'float', value: 0.8 }], upArgs: [{ type: 'float', value: 0.2 }] });
    const withOwnUp = clip('x', 'h', 'f', 'V1', 100, 100, { upArgs: [{ type: 'float', value: 0.1 }] });
    const r = rig([hold], [withOwnUp]);
    r.firing.setCurrentFrame(99);
    r.firing.setCurrentFrame(100);
    r.firing.setCurrentFrame(200);
    const compiled = natItemsFor(withOwnUp, hold, r.state().resolumeInstances, 25, 0).hold;
    expect(r.take()).toEqual([
      `${hold.oscAddress} ${compiled?.down[0].args.map((a) => a.value).join(' ')}`,
      `${hold.oscAddress} ${compiled?.up[0].args.map((a) => a.value).join(' ')}`,
    ]);
    expect(compiled?.down[0].args).toEqual([{ type: 'float', value: 0.8 }]);
    expect(compiled?.up[0].args).toEqual([{ type: 'float', value: 0.1 }]);
  });

  it('drives a ramp at most once per 28 ms and ends it on its last value', () => {
    const fader = cue('v', '/composition/layers/1/video/opacity', { mode: 'float' });
    const r = rig([fader], [clip('x', 'v', 'f', 'V1', 0, 100, { keyframes: [{ t: 0, v: 0 }, { t: 1, v: 1 }] })]);
    let now = 0;
    const firing = new CueFiring({
      getState: r.state,
      setState: r.setState,
      scheduleLive: () => false,
      log: () => {},
      queueOsc: (_h, _p, address, args) => sent.push(`${address} ${args[0].value}`),
      now: () => now,
    });
    const sent: string[] = [];
    for (let frame = 0; frame <= 110; frame += 1) {
      now += 10; // 100 frames a second: three frames fall into one 28 ms round
      firing.setCurrentFrame(frame);
    }
    expect(sent.length).toBeLessThanOrEqual(Math.ceil(1100 / 28) + 1);
    expect(sent.length).toBeGreaterThan(10);
    expect(sent.at(-1)).toBe('/composition/layers/1/video/opacity 1');
  });

  it.each([
    ['without a connected OSC Out', cue('t', '/a/connect', { oscOutId: 'o2' }), '! Cue "t" not sent — no OSC Out is ON (Address OSC ▸ Connect)'],
    ['with an invalid address', cue('t', 'a/connect'), '! Cue "t" not sent — its OSC address is not valid'],
  ])('logs a cue %s and sends nothing', (_case, sending, line) => {
    const r = rig([sending], [clip('x', 't', 'f', 'V1', 10, 10)]);
    r.firing.setCurrentFrame(5);
    r.firing.setCurrentFrame(11);
    expect(r.take()).toEqual([]);
    expect(r.log).toEqual([line]);
  });

  it('fires nothing while a schedule is live', () => {
    const hold = cue('h', '/h/connect', { mode: 'hold' });
    const r = rig([cue('t', '/a/connect'), hold], [clip('x', 't', 'f', 'V1', 10, 10), clip('y', 'h', 'f', 'V2', 10, 10)], { live: true });
    for (const frame of [0, 5, 11, 15, 30]) r.firing.setCurrentFrame(frame);
    r.firing.seekTo(12);
    expect(r.take()).toEqual([]);
    expect(r.state().currentFrame).toBe(12);
  });

  it('sends an int argument beyond 32 bits clamped, as the schedule does', () => {
    const r = rig([cue('t', '/custom/value', { args: [int(2 ** 40)] })], [clip('x', 't', 'f', 'V1', 10, 10)]);
    r.firing.setCurrentFrame(5);
    r.firing.setCurrentFrame(11);
    expect(r.take()).toEqual(['/custom/value 2147483647']);
  });
});
