import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge } from '../bridge';
import { freshStore, store } from '../store/testKit';
import { useStore } from '../store/useStore';
import { followMissing, oscWait, playmodeOf } from './oscWait';
import { clipMenuItems } from '../timeline/clip/menu';

/** Resolume as the queries see it: "host:port address" -> the first argument of its answer. */
type Answers = Record<string, unknown>;

function answering(answers: Answers) {
  const asked: string[] = [];
  vi.spyOn(bridge, 'oscSend').mockImplementation(async (host, port, address) => {
    const key = `${String(host)}:${Number(port)} ${address}`;
    asked.push(key);
    if (Object.prototype.hasOwnProperty.call(answers, key))
      queueMicrotask(() => oscWait.feedOscWaiters({ address, args: [answers[key]], from: `${String(host)}:1` }));
    return 1;
  });
  return asked;
}

async function settled<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

const t = (key: string) => key;

const DURATION = '/transport/position/behaviour/duration';
const PLAYMODE = '/transport/position/behaviour/playmode';

beforeEach(() => {
  freshStore();
  useStore.setState({ oscQuerying: 0 });
  oscWait.dispose();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('playmodeOf', () => {
  it.each([
    ['Bounce', 'bounce'],
    ['Play Once & Clear', 'once'],
    ['random', 'random'],
    ['Play Once & Hold', 'hold'],
    ['Loop', 'loop'],
    ['4', 'hold'],
    ['0.75', 'once'],
    ['fast', null],
    ['-1', null],
    [0, 'loop'],
    [1, 'bounce'],
    [2, 'random'],
    [3, 'once'],
    [4, 'hold'],
    [5, 'once'],
    [6, 'once'],
    [7, null],
    [0.25, 'bounce'],
    [0.5, 'random'],
    [0.75, 'once'],
    [0.3, null],
    [2.5, null],
    [-0.25, null],
    [-2, null],
    [Number.NaN, null],
    [true, null],
  ])('%s gives %s', (value, mode) => {
    expect(playmodeOf(value)).toBe(mode);
  });
});

describe('duration replies', () => {
  const base = '/composition/layers/1/clips/1';

  it.each([
    [0.000496, 299.981],
    [2, 2],
    ['12.5', 12.5],
  ])('a reply of %s gives %s s', async (reply, seconds) => {
    answering({ [`127.0.0.1:7000 ${base}${DURATION}`]: reply });
    expect(await settled(oscWait.resolumeSecondsAt([{ host: '127.0.0.1', port: 7000 }], base))).toBe(seconds);
  });

  it('skips 0.05 s, more than a day and silence, asking the next target each time', async () => {
    const targets = [
      { host: '10.0.0.1', port: 7000 },
      { host: '10.0.0.2', port: 7000 },
      { host: '10.0.0.3', port: 7000 },
      { host: '10.0.0.4', port: 7000 },
    ];
    const asked = answering({
      // A value up to 1 is a fraction of a week: this one is 0.05 s.
      [`10.0.0.1:7000 ${base}${DURATION}`]: 0.05 / 604800,
      [`10.0.0.2:7000 ${base}${DURATION}`]: 90000,
      [`10.0.0.4:7000 ${base}${DURATION}`]: 30,
    });
    expect(await settled(oscWait.resolumeSecondsAt(targets, base))).toBe(30);
    expect(asked.map((key) => key.split(' ')[0])).toEqual(['10.0.0.1:7000', '10.0.0.2:7000', '10.0.0.3:7000', '10.0.0.4:7000']);
  });

  it('sends the question as one string argument and counts the waiting queries in the store', async () => {
    answering({});
    const pending = oscWait.queryOsc('127.0.0.1', 7000, `${base}${DURATION}`);
    expect(store().oscQuerying).toBe(1);
    await vi.advanceTimersByTimeAsync(60);
    expect(bridge.oscSend).toHaveBeenCalledWith('127.0.0.1', 7000, `${base}${DURATION}`, [{ type: 'string', value: '?' }]);
    expect(await settled(pending)).toBeNull();
    expect(store().oscQuerying).toBe(0);
  });
});

describe('outside address text as a cache key', () => {
  it('answers __proto__ and constructor as plain addresses and keeps followModes without prototype', async () => {
    answering({ '127.0.0.1:7000 __proto__': 5 });
    expect(await settled(oscWait.queryOsc('127.0.0.1', 7000, '__proto__'))).toMatchObject({ address: '__proto__', args: [5] });
    expect(() => oscWait.feedOscWaiters({ address: 'constructor', args: [], from: '' })).not.toThrow();
    expect(oscWait.cachedClipSecs('__proto__')).toBeNull();
    expect(oscWait.cachedClipSecs('constructor')).toBeNull();

    store().mergeFollowModes([
      ['__proto__', 'loop'],
      ['constructor', 'hold'],
    ]);
    const modes = store().followModes;
    expect(Object.getPrototypeOf(modes)).toBeNull();
    expect(Object.keys(modes).sort()).toEqual(['__proto__', 'constructor']);
    expect(modes.constructor).toBe('hold');
  });
});

describe('follow filling', () => {
  function followClipOn(address: string) {
    const out = store().resolumeInstances[0];
    store().updateResolume(out.id, { host: '127.0.0.1', port: 7000 });
    store().setResolumeConnected(out.id, true);
    const cueId = store().addCue({ oscAddress: address });
    const clipId = store().placeClip(cueId, store().folders[0].tracks[0].id, 0)!;
    store().setClipsFollow([clipId], true);
    return clipId;
  }

  it('gives a clip follow its length and play mode', async () => {
    const clipId = followClipOn('/composition/layers/1/clips/2/connect');
    const base = '127.0.0.1:7000 /composition/layers/1/clips/2';
    answering({ [`${base}${DURATION}`]: 0.000496, [`${base}${PLAYMODE}`]: 'Play Once & Hold' });
    expect(followMissing(store())).toEqual([clipId]);
    await settled(oscWait.autoFollowSecs([clipId]));
    expect(store().clips[clipId]).toMatchObject({ followSecs: 299.981, followMode: 'hold' });
    expect(followMissing(store())).toEqual([]);
    expect(oscWait.cachedClipSecs('/composition/layers/1/clips/2/connect')).toBe(299.981);
  });

  // The clip menu's item only switched the flag: the clip stayed without a length until the
  // inspector's "Get from Resolume".
  it("the clip menu's SMPTE Input asks Resolume for the clip's length, as the inspector's switch does", async () => {
    const clipId = followClipOn('/composition/layers/1/clips/2/connect');
    store().setClipsFollow([clipId], false);
    const base = '127.0.0.1:7000 /composition/layers/1/clips/2';
    const asked = answering({ [`${base}${DURATION}`]: 0.000496, [`${base}${PLAYMODE}`]: 'Loop' });
    const state = store();
    const item = clipMenuItems(state, state.clips[clipId], state.cues[state.clips[clipId].cueId!], 0, t, store).find(
      (entry) => 'testid' in entry && entry.testid === 'clip-menu-follow',
    );
    (item as { on: () => void }).on();
    await vi.runAllTimersAsync();
    expect(store().clips[clipId]).toMatchObject({ follow: true, followSecs: 299.981, followMode: 'loop' });
    expect(asked).toContain(`${base}${DURATION}`);
  });

  it('gives a column follow what each answering layer holds', async () => {
    const clipId = followClipOn('/composition/columns/3/connect');
    answering({
      [`127.0.0.1:7000 /composition/layers/2/clips/3${DURATION}`]: 4,
      [`127.0.0.1:7000 /composition/layers/2/clips/3${PLAYMODE}`]: 0,
      [`127.0.0.1:7000 /composition/layers/5/clips/3${DURATION}`]: 8.5,
    });
    await settled(oscWait.autoFollowSecs([clipId]));
    expect(store().clips[clipId].followClips).toEqual([
      { layer: 2, secs: 4, mode: 'loop' },
      { layer: 5, secs: 8.5 },
    ]);
    expect(followMissing(store())).toEqual([]);
  });
});
